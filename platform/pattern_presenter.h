#pragma once

#include "platform/frame_clock.h"
#include "platform/soft_card_config.h"
#include "platform/soft_pattern_card.h"

#include <QImage>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class QObject;
class QThread;
class QWindow;
class QOpenGLContext;
class TPresenterWindow;
class TTriggerPort;

// The screen values of the 256 palette entries: each linear level through
// the monitor's gamma of its channel.
std::array<QRgb, 256> ScreenLevels(const std::array<TLinearRGB, 256>& palette, const double gamma[3]);

// The line that tells the frames a run of the pattern missed: their count
// and the longest gap between two frames shown.
QString MissedFramesText(int64_t missed, int64_t longestGapUs);

// Width, height and frame time that the configuration leaves to the
// screen (0 in the file) taken from the configured screen; 800 by 600 and
// 100 Hz when there is no such screen.
void ResolveScreenFacts(TSoftCardConfig& config);

// Shows the software pattern card's frames on the stimulus screen: a
// frameless window that takes no focus and lets input through, on the
// configured screen, showing the card's displayed page through the palette
// and the monitor's gamma, with the trigger patch in its corner when the
// trigger goes to a photodiode (or the serial DTR line set with the
// trigger).
//
// With its own frames, a frame thread paces the card: it swaps the OpenGL
// buffers with swap interval 1 (so each swap waits for the vertical
// blank), steps the card's temporal programme, takes the new frame and
// draws it, so a busy main thread never delays a flip. Where OpenGL cannot
// run from another thread (the offscreen platform among them), the frame
// thread keeps time by the frame period, paints the same frame by raster
// and hands it to the window. A frame that comes more than 1.5 periods
// after the one before counts as missed; the frames missed while the card's
// programme runs (a stimulus) are logged once, when that run ends (or the
// presenter stops), with their count and the longest gap between two
// frames (MissedFramesText).
//
// Threads: the constructor, Start, Stop, the destructor and Window belong
// to the main thread. The frame thread calls the card's AdvanceFrame and
// TakePicture and nothing else of it. RenderFrame, LastFrame, Frames,
// MissedFrames and UsesOpenGL may be called from any thread.
class TPatternPresenter : public TFrameClock {
public:
    enum Mode {
        kOwnFrames,  // a frame thread steps the card and shows each frame
        kOnDemand,   // frames only when RenderFrame is called (tests)
    };

    TPatternPresenter(TSoftPatternCard& card, Mode mode);
    ~TPatternPresenter() override;
    TPatternPresenter(const TPatternPresenter&) = delete;
    TPatternPresenter& operator=(const TPatternPresenter&) = delete;

    // The card sets this when it attaches the presenter as its clock.
    void SetTick(Tick tick) override;

    // Shows the window on the configured screen and, with its own frames,
    // starts the frame thread. When that screen is missing the pages show
    // in an ordinary window on the primary screen (its title says so, and
    // so does Note); without any screen no frame is drawn.
    void Start();
    // Since the last Start: whether the pages show in a window because the
    // configured screen is missing, and the words that say so (empty when
    // the screen is there).
    bool InWindow() const { return inWindow_; }
    QString Note() const { return note_; }
    void Stop();

    // Composes the frame the card shows now, by raster, as the window
    // shows it.
    QImage RenderFrame();
    // The frame last composed by raster (null before the first).
    QImage LastFrame() const;
    int64_t Frames() const { return frames_.load(); }
    int64_t MissedFrames() const { return missed_.load(); }
    bool UsesOpenGL() const { return openGL_.load(); }
    QWindow* Window() const;

    // Where the trigger patch sits on a page of this size.
    static QRect PatchRect(const TSoftCardConfig& config, int width, int height);

private:
    void RasterLoop();
    void OpenGLLoop();
    void CountFrame(int64_t nowUs, int64_t periodUs, int64_t& lastUs, bool running);
    // Logs the frames missed in the run now ended, if any, and starts a new
    // count.
    void SayMissedInRun();
    void DriveTriggerLine(const TCardPicture& picture, int64_t periodUs);
    QImage Compose();

    TSoftPatternCard& card_;
    const Mode mode_;
    TSoftCardConfig config_;
    Tick tick_;

    std::unique_ptr<TPresenterWindow> window_;
    QSize surface_;  // the window in device pixels
    QThread* thread_ = nullptr;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<TTriggerPort> port_;
    std::unique_ptr<QObject> quitGuard_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> openGL_{false};
    std::atomic<int64_t> frames_{0};
    std::atomic<int64_t> missed_{0};
    // The run of the card's programme, as the frame thread last saw it, and
    // what it missed so far.
    bool inRun_ = false;
    int64_t runMissed_ = 0;
    int64_t runLongestGapUs_ = 0;
    bool lineLevel_ = false;
    bool inWindow_ = false;
    QString note_;

    // Raster state: the card's frame as last taken and the composed pages.
    std::mutex rasterMutex_;
    TCardPicture picture_;
    std::array<QImage, TSoftPatternCard::kPages> composed_;
    std::array<uint64_t, TSoftPatternCard::kPages> composedPage_{};
    std::array<uint64_t, TSoftPatternCard::kPages> composedPalette_{};
    std::array<QRgb, 256> levels_{};
    uint64_t levelsVersion_ = 0;
    mutable std::mutex lastMutex_;
    QImage last_;
};
