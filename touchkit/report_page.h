#pragma once

#include "touchkit/print_preview.h"

#include <QSvgRenderer>

#include <functional>
#include <memory>

// What the report header asks of its surroundings (the test-method module
// and, through it, the patient database): host texts by index (1 hospital
// name, 2 hospital address, 12 "Print header", 13 "Print Footer") and fields
// of the current test's subject (7 the print line). Either may be empty.
struct TReportHeaderSource {
    std::function<QString(int index)> HostText;
    std::function<QString(int index)> SubjectField;
};

// The standard report page of the system: a frame with a binding margin, the
// logo "TAMRIX.WMF" from the program folder, the hospital header, the patient
// and test block, an optional title and footer, the page number and the
// rules. Descendants draw into the content rectangle that remains.
class TTAMRIXPRINT : public TPrintPreview {
    Q_OBJECT
public:
    explicit TTAMRIXPRINT(QWidget* owner = nullptr);
    ~TTAMRIXPRINT() override;

    void SetHeader(const TReportHeaderSource& source, const QString& testName, double testDate,
                   const QString& examiner, double osPupil, double odPupil);
    void RenderPage() override;
    void DrawHeader();
    QSize DrawLogo(const PageRect& rect);
    int32_t DrawParagraph(const PageRect& rect, const QString& text);
    // The text in the current font in the box from `left` to `right`, from
    // `top` down, aligned by `flags` (left, centre or right): on one line,
    // shortened with "..." where longer than the box, when `oneLine`; else
    // broken at blanks onto as many lines as it takes. The bottom reached
    // (`top` for an empty text).
    int32_t DrawInBox(int32_t left, int32_t top, int32_t right, int flags, const QString& text, bool oneLine);

    bool HasLogo() const { return logo_ && logo_->isValid(); }

    // The header fields.
    QString HeaderLine1, HeaderLine2, DateTested, TestName, Examiner, Footer, Title, PatientLine;
    double PupilOS = 0, PupilOD = 0;

    // Rows of the four rules drawn by the last `DrawHeader`.
    int32_t Rule(int i) const { return i >= 1 && i <= 4 ? rules_[i - 1] : 0; }

private:
    std::unique_ptr<QSvgRenderer> logo_;
    int32_t rules_[4] = {0, 0, 0, 0};
};
