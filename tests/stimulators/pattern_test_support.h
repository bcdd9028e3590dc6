#pragma once

#include "platform/pattern_presenter.h"
#include "platform/soft_pattern_card.h"
#include "stimulators/pattern/pattern_card_install.h"
#include "stimulators/pattern/pattern_colours.h"
#include "stimulators/pattern/pattern_settings.h"
#include "stimulators/pattern/vsg_stimulus.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QString>

// A software card of the given page size on a manual clock, with the
// stand-in monitor's colours.
inline TSoftCardConfig PatternTestConfig(int width = 800, int height = 600) {
    TSoftCardConfig config;
    config.screen = 0;
    config.width = width;
    config.height = height;
    config.pixelPitch = 250;
    config.frameTime = 10000;
    return config;
}

struct PatternCardFixture {
    explicit PatternCardFixture(int width = 800, int height = 600) : card(StandInMonitorColours) {
        card.AttachFrameClock(clock);
        card.Open(PatternTestConfig(width, height));
    }
    TManualFrameClock clock;
    TSoftPatternCard card;
};

// Settings of a plain chequerboard: 1 degree checks at 500 mm, reversing
// twice a second, Peak against Peak at 50 cd/m2 and 100 % contrast, with
// sizes in degrees.
inline TPatternSettings PlainSettings() {
    TPatternSettings s;
    s.type = kChequerboard;
    s.viewDistance = 500;
    s.contrast = 100;
    s.spatialSize = 1;
    s.reversalRate = 2;
    s.colour1Name = s.colour2Name = QStringLiteral("Peak");
    s.colour1X = s.colour1Y = s.colour2X = s.colour2Y = QStringLiteral("0");
    s.luminance = 50;
    s.options.word = kOptionDegrees;
    s.fixationShape = kFixCross;
    s.fixationName = QStringLiteral("Red");
    s.fixationX = s.fixationY = QStringLiteral("-4");
    s.fixationSize = 0.5;
    s.presentation = kReversal;
    return s;
}

constexpr int32_t kPitch = 250;  // 1 degree at 500 mm is 35 pixels

// A stimulus set up and built on a fresh card (800 x 600 unless told).
struct Built {
    explicit Built(const TPatternSettings& s, int width = 800, int height = 600, int32_t polarity = 0)
        : f(width, height), vsg(f.card) {
        SetUpCardColorMatrix(matrix, f.card);
        vsg.SetUpCard();
        vsg.Build(s, ColourVector(matrix, s), matrix, kPitch, polarity);
    }
    PatternCardFixture f;
    TVsgStimulus vsg;
    TCOLORMATRIX matrix;
};

inline QString PageHash(const TIndexPage& page) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char*>(page.bytes.data()),
                                                         static_cast<qsizetype>(page.bytes.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

// A page as a picture for looking at (each index as a grey or a marked
// colour), saved when TAMRIX_GRAB_DIR names a folder.
inline void SavePageForLooking(const TIndexPage& page, const QString& name) {
    const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR");
    if (dir.isEmpty()) return;
    QImage image(page.width, page.height, QImage::Format_RGB32);
    for (int y = 0; y < page.height; ++y)
        for (int x = 0; x < page.width; ++x) {
            const int i = page.At(x, y);
            QRgb c = qRgb(i, i, i);
            if (i == 1) c = qRgb(255, 255, 255);
            if (i == 2) c = qRgb(40, 40, 40);
            if (i == 253) c = qRgb(0, 0, 160);
            if (i == 255) c = qRgb(255, 0, 0);
            image.setPixel(x, y, c);
        }
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
    // The centre enlarged, where the fixation mark sits.
    const QRect centre(page.width / 2 - 24, page.height / 2 - 24, 48, 48);
    image.copy(centre).scaled(384, 384).save(QDir(dir).filePath(name + QStringLiteral("-centre.png")));
}

inline void SaveImageForLooking(const QImage& image, const QString& name) {
    const QString dir = qEnvironmentVariable("TAMRIX_GRAB_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    image.save(QDir(dir).filePath(name + QStringLiteral(".png")));
}
