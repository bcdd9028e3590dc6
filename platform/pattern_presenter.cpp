/*
 * Shows the software pattern card's pages on a screen and drives the trigger line from them. Start
 * reads the card's configuration and opens the DTR trigger port when one is asked for. It finds
 * the configured screen, falling back to a titled window on the primary screen, and in kOwnFrames
 * mode starts a time-critical frame thread. That thread either draws with OpenGL, where page
 * indexes go up as a byte texture and a shader looks each one up in a 256-entry level texture, or
 * composes RGB32 images that the main thread paints. Each frame takes a TCardPicture from the
 * card, counts frames missed against the period and moves the trigger line. picture_ is shared
 * under rasterMutex_ and last_ under lastMutex_; Stop joins the thread before the window, context
 * and port go.
 */
#include "platform/pattern_presenter.h"

#include "platform/trigger_port.h"

#include <QBackingStore>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWindow>
#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

// ---- the window -------------------------------------------------------------------------------------

// A frameless window that takes no focus and passes input through. On the
// raster path the main thread paints the frames it is handed; on the
// OpenGL path the frame thread draws into it.
class TPresenterWindow : public QWindow {
public:
    // `framed`: an ordinary window with its title (the stimulus screen is
    // not there); otherwise it covers the stimulus screen.
    TPresenterWindow(QScreen* screen, bool openGL, bool framed) : QWindow(screen) {
        // The surface type is set in the constructor, before the window is created by show(),
        // because the platform window is made for that type.
        setSurfaceType(openGL ? QSurface::OpenGLSurface : QSurface::RasterSurface);
        if (framed)
            setFlags(Qt::Window | Qt::WindowDoesNotAcceptFocus);
        else
            setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                     Qt::WindowTransparentForInput | Qt::WindowStaysOnTopHint);
        // Only raster windows get a backing store. On the OpenGL path Paint does nothing and
        // frames reach the window through swapBuffers.
        if (!openGL) store_ = std::make_unique<QBackingStore>(this);
    }

    // Main thread.
    void Present(const QImage& image) {
        // The frame is kept so that a later expose can repaint it.
        image_ = image;
        Paint();
    }

protected:
    // The window goes with the presenter (Stop), never from under the frame
    // thread that draws into it: its close box (a window on a screen that is
    // not the stimulus screen has one) does nothing.
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
    void exposeEvent(QExposeEvent*) override { Paint(); }
    void resizeEvent(QResizeEvent*) override {
        // The backing store follows the window's size, so the frame is painted at the window's
        // full size.
        if (store_) store_->resize(size());
    }

private:
    void Paint() {
        // Painting waits until the window is exposed and a first frame has arrived.
        if (!store_ || !isExposed() || image_.isNull()) return;
        const QRect all(QPoint(0, 0), size());
        store_->beginPaint(all);
        {
            QPainter painter(store_->paintDevice());
            painter.fillRect(all, Qt::black);
            // The image is stretched over the whole window, so a page still fills the smaller
            // fallback window or a screen of other proportions.
            painter.drawImage(all, image_);
        }
        store_->endPaint();
        // flush puts the painted region on the screen.
        store_->flush(all);
    }

    std::unique_ptr<QBackingStore> store_;
    QImage image_;
};

// ---- helpers ------------------------------------------------------------------------------------------

namespace {

// The steady clock is used so that frame periods and gaps are not moved by changes of the wall
// clock.
int64_t NowUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

QScreen* ConfiguredScreen(int index) {
    // Without a QGuiApplication there are no screens to ask for, so the answer is null.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return nullptr;
    const QList<QScreen*> screens = QGuiApplication::screens();
    // An index out of range, including a negative one, gives null, which Start treats as an absent
    // screen.
    return index >= 0 && index < screens.size() ? screens[index] : nullptr;
}

bool RasterOnly() {
    // The offscreen and minimal platforms have no display to draw on. A platform without threaded
    // OpenGL cannot draw from the frame thread. In both cases the frames go by raster.
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal") ||
           !QOpenGLContext::supportsThreadedOpenGL();
}

// The shader maps the clip-space corners to texture coordinates with y flipped. Corner (-1, 1),
// the top left, gives at (0, 0), which is the first row uploaded, so page row 0 shows at the top.
const char* const kVertexShader =
    "attribute vec2 corner;\n"
    "varying vec2 at;\n"
    "void main() {\n"
    "    at = vec2((corner.x + 1.0) * 0.5, (1.0 - corner.y) * 0.5);\n"
    "    gl_Position = vec4(corner, 0.0, 1.0);\n"
    "}\n";

// The page texture holds the colour indexes; the level texture the screen
// value of each index.
const char* const kFragmentShader =
    "#ifdef GL_ES\n"
    "precision mediump float;\n"
    "#endif\n"
    "uniform sampler2D page;\n"
    "uniform sampler2D levels;\n"
    "varying vec2 at;\n"
    "void main() {\n"
    "    float index = texture2D(page, at).r * 255.0;\n"
    "    gl_FragColor = texture2D(levels, vec2((index + 0.5) / 256.0, 0.5));\n"
    "}\n";

// Compiles a single shader. On failure it warns, deletes the shader and returns 0.
GLuint Compile(QOpenGLFunctions* gl, GLenum kind, const char* source) {
    const GLuint shader = gl->glCreateShader(kind);
    gl->glShaderSource(shader, 1, &source, nullptr);
    gl->glCompileShader(shader);
    GLint ok = 0;
    gl->glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        qWarning("Pattern presenter: a shader did not compile");
        gl->glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Nearest filtering stops the sampler blending neighbouring colour indexes, whose blend would
// stand for no level. Clamping stops edge samples wrapping round to the far side.
GLuint MakeTexture(QOpenGLFunctions* gl) {
    GLuint t = 0;
    gl->glGenTextures(1, &t);
    gl->glBindTexture(GL_TEXTURE_2D, t);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return t;
}

}  // namespace

// Each linear level has non-finite values taken as 0 and is clamped to 0..1. It is then raised to
// 1/gamma, with a gamma of 0 or below taken as 1, scaled to 255 and rounded. For example, 0.5 with
// gamma 2 gives 255 × 0.707 ≈ 180.
std::array<QRgb, 256> ScreenLevels(const std::array<TLinearRGB, 256>& palette, const double gamma[3]) {
    std::array<QRgb, 256> levels{};
    for (size_t i = 0; i < palette.size(); ++i) {
        int v[3];
        for (size_t c = 0; c < 3; ++c) {
            const double lin = std::isfinite(palette[i][c]) ? std::clamp(palette[i][c], 0.0, 1.0) : 0.0;
            const double g = gamma[c] > 0 ? gamma[c] : 1.0;
            v[c] = static_cast<int>(std::nearbyint(255 * std::pow(lin, 1 / g)));
        }
        levels[i] = qRgb(v[0], v[1], v[2]);
    }
    return levels;
}

// Width and height are filled only when either is unset, from the screen's size in physical
// pixels; for example, a 1280 by 720 screen at ratio 1.5 gives 1920 by 1080. Without the screen
// the default sides are used, and either way the result is clamped to the limits. The frame time
// is filled only when unset.
void ResolveScreenFacts(TSoftCardConfig& config) {
    QScreen* screen = ConfiguredScreen(config.screen);
    if (config.width <= 0 || config.height <= 0) {
        QSize size(TSoftCardConfig::kDefaultSide[0], TSoftCardConfig::kDefaultSide[1]);
        if (screen) size = screen->geometry().size() * screen->devicePixelRatio();
        config.width = std::clamp(size.width(), TSoftCardConfig::kMinSide, TSoftCardConfig::kMaxWidth);
        config.height = std::clamp(size.height(), TSoftCardConfig::kMinSide, TSoftCardConfig::kMaxHeight);
    }
    if (config.frameTime <= 0) config.frameTime = FrameTimeForRate(screen ? screen->refreshRate() : 0.0);
}

// The patch is a square of side min(patchSize, width, height) in the configured corner, and empty
// unless the trigger is Patch. For example, an 800 by 600 page with patch 50 at TopRight gives
// (750, 0, 50, 50).
QRect TPatternPresenter::PatchRect(const TSoftCardConfig& config, int width, int height) {
    const int s = std::min({config.patchSize, width, height});
    if (config.trigger != TTriggerLine::Patch || s <= 0) return {};
    const bool right = config.corner == TTriggerCorner::TopRight || config.corner == TTriggerCorner::BottomRight;
    const bool bottom = config.corner == TTriggerCorner::BottomLeft || config.corner == TTriggerCorner::BottomRight;
    return QRect(right ? width - s : 0, bottom ? height - s : 0, s, s);
}

// ---- the presenter ----------------------------------------------------------------------------------------

TPatternPresenter::TPatternPresenter(TSoftPatternCard& card, Mode mode)
    : card_(card), mode_(mode), config_(card.Config()) {}

TPatternPresenter::~TPatternPresenter() { Stop(); }

void TPatternPresenter::SetTick(Tick tick) { tick_ = std::move(tick); }

QWindow* TPatternPresenter::Window() const { return window_.get(); }

// Stop comes first, so a second Start never leaves an earlier thread or window running. The
// configuration is then read again, so changes made between runs take effect.
void TPatternPresenter::Start() {
    Stop();
    config_ = card_.Config();
    // The window and the frame thread end with the program's event loop,
    // while the windowing system is still there.
    if (!quitGuard_ && QCoreApplication::instance()) {
        // The guard is created once and owned by the presenter as the connection's context object.
        // When the presenter goes, the connection goes with it, and aboutToQuit never reaches a
        // destroyed presenter.
        quitGuard_ = std::make_unique<QObject>();
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, quitGuard_.get(),
                         [this] { Stop(); });
    }
    if (config_.trigger == TTriggerLine::Dtr) {
        port_ = std::make_unique<TTriggerPort>(config_.port);
        // A port that will not open only draws a warning; Start goes on.
        if (!port_->IsOpen()) qWarning("Pattern presenter: trigger port %s cannot be opened", qPrintable(config_.port));
    }
    const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    QScreen* screen = ConfiguredScreen(config_.screen);
    // Without the named screen the pages show in a window of their own on
    // the screen there is, which says so.
    inWindow_ = false;
    // The note is cleared so that an earlier run's message does not outlive it.
    note_.clear();
    // The fallback is taken only in a GUI application; without one nothing is shown and no note is
    // made.
    if (gui && !screen) {
        screen = QGuiApplication::primaryScreen();
        inWindow_ = screen != nullptr;
        note_ = inWindow_ ? QStringLiteral("There is no screen %1 for the pattern stimulus: its pages show in a window "
                                           "on this screen instead.")
                                .arg(config_.screen)
                          : QStringLiteral("There is no screen %1 for the pattern stimulus: it is not shown.")
                                .arg(config_.screen);
        qWarning("Pattern presenter: %s", qPrintable(note_));
    }

    bool openGL = false;
    // OpenGL is used only when this presenter's own thread draws the frames. Swap interval 1 ties
    // each swap to the display's refresh, which then paces the loop.
    if (gui && screen && mode_ == kOwnFrames && !RasterOnly()) {
        context_ = std::make_unique<QOpenGLContext>();
        QSurfaceFormat format = QSurfaceFormat::defaultFormat();
        format.setSwapInterval(1);
        format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
        context_->setFormat(format);
        context_->setScreen(screen);
        openGL = context_->create();
        // When the context cannot be created, context_ is dropped so the thread and Stop see the
        // raster path.
        if (!openGL) context_.reset();
    }
    openGL_ = openGL;
    if (screen) {
        window_ = std::make_unique<TPresenterWindow>(screen, openGL, inWindow_);
        // The window takes the context's format so that the context can be made current on it.
        if (openGL) window_->setFormat(context_->format());
        // Window geometry is in device-independent units, so page pixels are divided by the ratio;
        // for example, 1920 at ratio 2 gives 960. A ratio of 0 or less is taken as 1.
        const qreal ratio = screen->devicePixelRatio() > 0 ? screen->devicePixelRatio() : 1.0;
        if (inWindow_) {
            // Half the screen at most, in the page's proportions.
            const QRect area = screen->availableGeometry();
            QSize size(qRound(config_.width / ratio), qRound(config_.height / ratio));
            // The size is bounded by half the available area, keeping the page's proportions. For
            // example, a 1920 by 1080 page on a 1366 by 768 area gives 682 by 384.
            size.scale(size.boundedTo(area.size() / 2), Qt::KeepAspectRatio);
            window_->setTitle(QStringLiteral("Pattern stimulus (screen %1 is absent)").arg(config_.screen));
            // The fallback window sits at the top right of the available area.
            window_->setGeometry(QRect(area.topLeft() + QPoint(area.width() - size.width(), 0), size));
        } else {
            // The window covers the screen from its top-left corner at the page's size, without
            // entering full-screen mode.
            window_->setGeometry(QRect(screen->geometry().topLeft(),
                                       QSize(qRound(config_.width / ratio), qRound(config_.height / ratio))));
        }
        window_->show();
        // The surface size in physical pixels is taken once here, and the OpenGL viewport and
        // patch scaling use it.
        surface_ = window_->size() * window_->devicePixelRatio();
    }
    // In the other modes no thread runs, and the caller makes frames with RenderFrame.
    if (mode_ != kOwnFrames) return;
    stop_ = false;
    // The loop is chosen when the thread runs. OpenGLLoop can itself fall back to RasterLoop and
    // clear openGL_.
    thread_ = QThread::create([this] { openGL_ ? OpenGLLoop() : RasterLoop(); });
    thread_->setObjectName(QStringLiteral("pattern frames"));
    // The context is moved before the thread starts, because it is made current on that thread.
    if (context_) context_->moveToThread(thread_);
    thread_->start(QThread::TimeCriticalPriority);
}

void TPatternPresenter::Stop() {
    // The flag is set before the wait so the loop leaves at its next check. The thread is joined
    // before the window and context it draws into are destroyed.
    stop_ = true;
    if (thread_) {
        thread_->wait();
        delete thread_;
        thread_ = nullptr;
    }
    // A run the stop cut off says what it missed.
    SayMissedInRun();
    // inRun_ is cleared so that the next Start begins outside a run.
    inRun_ = false;
    // After the application has gone (a card freed at the program's exit)
    // a window or a context can no longer be taken down: the exit takes
    // them with it.
    if (!QCoreApplication::instance()) {
        (void)context_.release();
        (void)window_.release();
    }
    context_.reset();
    window_.reset();
    port_.reset();
}

// The gap is shown in milliseconds to one decimal; for example, 41700 µs gives 41.7.
QString MissedFramesText(int64_t missed, int64_t longestGapUs) {
    return QStringLiteral("Pattern presenter: %1 frame(s) missed during the stimulus run (the longest gap between two "
                          "frames %2 ms)")
        .arg(missed)
        .arg(longestGapUs / 1000.0, 0, 'f', 1);
}

// A gap longer than 1.5 periods counts as missed frames, about gap/period − 1 of them and at least
// 1. For example, a period of 16667 µs and a gap of 50000 µs gives 58333/16667 = 3, less 1, so 2.
// No gap is measured while lastUs is 0, that is, at the first frame.
void TPatternPresenter::CountFrame(int64_t nowUs, int64_t periodUs, int64_t& lastUs, bool running) {
    ++frames_;
    // Without a window no frame is shown, so none can be missed.
    if (window_ && lastUs > 0 && periodUs > 0 && (nowUs - lastUs) * 2 > periodUs * 3) {
        const int64_t lost = std::max<int64_t>(1, (nowUs - lastUs + periodUs / 2) / periodUs - 1);
        missed_ += lost;
        // A frame missed while the pattern stands still shows nothing else.
        if (running || inRun_) {
            runMissed_ += lost;
            runLongestGapUs_ = std::max(runLongestGapUs_, nowUs - lastUs);
        }
    }
    lastUs = nowUs;
    // When a run ends its missed count is logged and reset.
    if (inRun_ && !running) SayMissedInRun();
    inRun_ = running;
}

void TPatternPresenter::SayMissedInRun() {
    if (runMissed_ > 0) qWarning().noquote() << MissedFramesText(runMissed_, runLongestGapUs_);
    runMissed_ = 0;
    runLongestGapUs_ = 0;
}

// The port is set only when the level changes. For a pulse, the change is delayed by triggerOffset
// of a period, clamped to 0..1; for example, 0.25 of 16667 µs gives 4166 µs.
void TPatternPresenter::DriveTriggerLine(const TCardPicture& picture, int64_t periodUs) {
    if (!port_ || picture.triggerLevel == lineLevel_) return;
    lineLevel_ = picture.triggerLevel;
    const auto offset = std::chrono::microseconds(
        static_cast<int64_t>(std::clamp(picture.triggerOffset, 0.0, 1.0) * static_cast<double>(periodUs)));
    port_->SetDtrAt(TTriggerPort::Clock::now() + (picture.triggerPulse ? offset : std::chrono::microseconds(0)),
                    lineLevel_);
}

// Under rasterMutex_ the card's picture is taken and the shown page is turned into RGB32 through
// the screen levels. Blank or empty pictures give a black frame of at least 1 by 1. Each page's
// image is cached and rebuilt only when its size, page version or palette version changes.
QImage TPatternPresenter::Compose() {
    std::lock_guard lock(rasterMutex_);
    card_.TakePicture(picture_);
    const TCardPicture& p = picture_;
    QImage frame;
    if (p.blank || p.width <= 0 || p.height <= 0) {
        frame = QImage(std::max(p.width, 1), std::max(p.height, 1), QImage::Format_RGB32);
        frame.fill(Qt::black);
    } else {
        // Levels are recomputed only when the palette version changes, and that change also
        // invalidates every cached page.
        if (p.paletteVersion != levelsVersion_) {
            levels_ = ScreenLevels(p.palette, config_.monitor.gamma);
            levelsVersion_ = p.paletteVersion;
        }
        const size_t s = static_cast<size_t>(p.page);
        QImage& image = composed_[s];
        if (image.width() != p.width || image.height() != p.height || composedPage_[s] != p.pageVersion[s] ||
            composedPalette_[s] != levelsVersion_) {
            if (image.width() != p.width || image.height() != p.height)
                image = QImage(p.width, p.height, QImage::Format_RGB32);
            // Page bytes are read row by row, width bytes to a row and one colour index per pixel.
            const uint8_t* in = p.pages[s].data();
            for (int y = 0; y < p.height; ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                const uint8_t* src = in + static_cast<size_t>(y) * p.width;
                for (int x = 0; x < p.width; ++x) row[x] = levels_[src[x]];
            }
            composedPage_[s] = p.pageVersion[s];
            composedPalette_[s] = levelsVersion_;
        }
        const QRect patch = PatchRect(config_, p.width, p.height);
        // The patch is written into the cached image on every frame, so its colour follows
        // triggerLevel even when the page is not rebuilt.
        if (!patch.isEmpty()) {
            const QRgb colour = p.triggerLevel ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            for (int y = patch.top(); y <= patch.bottom(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
                std::fill(row + patch.left(), row + patch.right() + 1, colour);
            }
        }
        // The frame shares the cached image's data. The next Compose that writes into the cache
        // detaches it first, under Qt's implicit sharing, so a frame once handed out does not
        // change.
        frame = image;
    }
    // last_ has its own mutex so that LastFrame never waits for a compose in progress.
    std::lock_guard lastLock(lastMutex_);
    last_ = frame;
    return frame;
}

QImage TPatternPresenter::RenderFrame() {
    QImage frame = Compose();
    // The frame is painted directly only on the raster path and on the window's own thread;
    // otherwise the caller just gets the image.
    if (window_ && !openGL_ && QThread::currentThread() == window_->thread()) window_->Present(frame);
    return frame;
}

QImage TPatternPresenter::LastFrame() const {
    std::lock_guard lock(lastMutex_);
    return last_;
}

void TPatternPresenter::RasterLoop() {
    // The period is at least kMinFrameTime. Frames are due at fixed steps from the first, so a
    // late wake does not push later frames back.
    const int64_t period = std::max<int64_t>(card_.Config().frameTime, TSoftCardConfig::kMinFrameTime);
    int64_t next = NowUs() + period;
    int64_t last = 0;
    while (!stop_) {
        const int64_t wait = next - NowUs();
        if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
        const int64_t now = NowUs();
        next += period;
        // For example, with a period of 10 ms, next at 100 and a wake at 130, next becomes 110.
        // Since 130 > 120, the schedule restarts at 140.
        if (now > next + period) next = now + period;  // fell far behind: start counting again
        // tick_ runs before the picture is taken, so what it changes on the card shows in this
        // frame.
        if (tick_) tick_();
        if (window_) {
            const QImage frame = Compose();
            TPresenterWindow* window = window_.get();
            // The window lives on the main thread, so painting is queued there with the frame
            // captured by value.
            QMetaObject::invokeMethod(window, [window, frame] { window->Present(frame); }, Qt::QueuedConnection);
        } else {
            // No screen shows the frames (Start said so): none is drawn, only
            // the trigger line follows the card.
            std::lock_guard lock(rasterMutex_);
            // The picture is still taken so that the trigger fields stay current.
            card_.TakePicture(picture_);
        }
        TCardPicture trigger;
        {
            // Only the trigger fields are copied under the lock, because RenderFrame on another
            // thread may rewrite picture_ through Compose.
            std::lock_guard lock(rasterMutex_);
            trigger.running = picture_.running;
            trigger.triggerLevel = picture_.triggerLevel;
            trigger.triggerPulse = picture_.triggerPulse;
            trigger.triggerOffset = picture_.triggerOffset;
        }
        CountFrame(now, period, last, trigger.running);
        DriveTriggerLine(trigger, period);
    }
}

void TPatternPresenter::OpenGLLoop() {
    QOpenGLContext* context = context_.get();
    TPresenterWindow* window = window_.get();
    // When the context cannot be made current, the same thread falls back to the raster loop and
    // clears the OpenGL state for Stop.
    if (!context->makeCurrent(window)) {
        qWarning("Pattern presenter: OpenGL cannot draw on the stimulus screen; frames go by raster");
        context_.reset();
        openGL_ = false;
        RasterLoop();
        return;
    }
    QOpenGLFunctions* gl = context->functions();
    const GLuint vs = Compile(gl, GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = Compile(gl, GL_FRAGMENT_SHADER, kFragmentShader);
    const GLuint program = gl->glCreateProgram();
    gl->glAttachShader(program, vs);
    gl->glAttachShader(program, fs);
    // The attribute is bound to location 0 before linking, so the glVertexAttribPointer(0, …)
    // calls feed it. Unit 0 then serves the page sampler and unit 1 the levels.
    gl->glBindAttribLocation(program, 0, "corner");
    gl->glLinkProgram(program);
    gl->glUseProgram(program);
    gl->glUniform1i(gl->glGetUniformLocation(program, "page"), 0);
    gl->glUniform1i(gl->glGetUniformLocation(program, "levels"), 1);
    std::array<GLuint, TSoftPatternCard::kPages> pages{};
    for (GLuint& t : pages) t = MakeTexture(gl);
    const GLuint levels = MakeTexture(gl);
    // Page rows are width bytes long, not padded to 4. The default alignment would skew every row
    // of an odd width such as 801.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Four corners drawn as a triangle strip cover the whole viewport.
    static const GLfloat kCorners[8] = {-1, -1, 1, -1, -1, 1, 1, 1};

    TCardPicture picture;
    std::array<uint64_t, TSoftPatternCard::kPages> uploaded{};
    std::array<QSize, TSoftPatternCard::kPages> sizes{};
    uint64_t uploadedLevels = 0;
    const int64_t period = std::max<int64_t>(card_.Config().frameTime, TSoftCardConfig::kMinFrameTime);
    int64_t last = 0;
    while (!stop_) {
        if (tick_) tick_();
        card_.TakePicture(picture);
        const size_t s = static_cast<size_t>(picture.page);
        // surface_ is copied once per frame, so the viewport and the patch scaling use the same
        // size.
        const QSize surface = surface_;
        gl->glViewport(0, 0, surface.width(), surface.height());
        // The scissor from the last patch is turned off so the clear covers the whole surface.
        gl->glDisable(GL_SCISSOR_TEST);
        gl->glClearColor(0, 0, 0, 1);
        gl->glClear(GL_COLOR_BUFFER_BIT);
        if (!picture.blank && picture.width > 0 && picture.height > 0) {
            if (uploadedLevels != picture.paletteVersion) {
                const std::array<QRgb, 256> v = ScreenLevels(picture.palette, config_.monitor.gamma);
                std::array<uint8_t, 256 * 4> rgba{};
                for (size_t i = 0; i < 256; ++i) {
                    rgba[4 * i] = static_cast<uint8_t>(qRed(v[i]));
                    rgba[4 * i + 1] = static_cast<uint8_t>(qGreen(v[i]));
                    rgba[4 * i + 2] = static_cast<uint8_t>(qBlue(v[i]));
                    rgba[4 * i + 3] = 255;
                }
                gl->glActiveTexture(GL_TEXTURE1);
                gl->glBindTexture(GL_TEXTURE_2D, levels);
                // Level i sits at texel i. The shader samples (index + 0.5)/256, the texel's
                // centre; for example, index 3 samples 3.5/256. With nearest filtering, each index
                // reads its own level.
                gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 256, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
                uploadedLevels = picture.paletteVersion;
            }
            gl->glActiveTexture(GL_TEXTURE0);
            gl->glBindTexture(GL_TEXTURE_2D, pages[s]);
            // A page is uploaded only when its version has changed and it has data. Its bytes
            // arrive in the shader as byte/255, which the shader multiplies back to the index.
            if (uploaded[s] != picture.pageVersion[s] && !picture.pages[s].empty()) {
                const QSize size(picture.width, picture.height);
                // New texture storage is made only when the size changes; otherwise the texture is
                // updated in place.
                if (sizes[s] != size)
                    gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, size.width(), size.height(), 0, GL_LUMINANCE,
                                     GL_UNSIGNED_BYTE, picture.pages[s].data());
                else
                    gl->glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, size.width(), size.height(), GL_LUMINANCE,
                                        GL_UNSIGNED_BYTE, picture.pages[s].data());
                sizes[s] = size;
                uploaded[s] = picture.pageVersion[s];
            }
            gl->glActiveTexture(GL_TEXTURE1);
            gl->glBindTexture(GL_TEXTURE_2D, levels);
            gl->glEnableVertexAttribArray(0);
            gl->glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kCorners);
            gl->glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
            const QRect patch = PatchRect(config_, picture.width, picture.height);
            if (!patch.isEmpty()) {
                // Page pixels are scaled to surface pixels, and y is counted from the bottom as
                // OpenGL does. For example, patch (750, 0, 50, 50) of an 800 by 600 page on 1600
                // by 1200 gives a scissor of (1500, 1100, 100, 100).
                const double sx = double(surface.width()) / picture.width;
                const double sy = double(surface.height()) / picture.height;
                gl->glEnable(GL_SCISSOR_TEST);
                gl->glScissor(qRound(patch.left() * sx), qRound((picture.height - patch.bottom() - 1) * sy),
                              qRound(patch.width() * sx), qRound(patch.height() * sy));
                const float v = picture.triggerLevel ? 1.0f : 0.0f;
                gl->glClearColor(v, v, v, 1);
                gl->glClear(GL_COLOR_BUFFER_BIT);
            }
        }
        // With swap interval 1, the swap is where the loop meets the display's refresh.
        context->swapBuffers(window);
        int64_t now = NowUs();
        // A driver that does not wait for the blank: keep the period here.
        if (last > 0 && now - last < period / 2) {
            // For example, a period of 16667 µs and a swap back after 2000 µs sleeps 14667 µs.
            std::this_thread::sleep_for(std::chrono::microseconds(last + period - now));
            now = NowUs();
        }
        // Frames are counted after the swap, so the time is when the frame was handed to the
        // display.
        CountFrame(now, period, last, picture.running);
        DriveTriggerLine(picture, period);
    }
    // The GL objects are deleted on this thread while the context is still current. The context is
    // freed here, so Stop finds none to reset.
    gl->glDeleteTextures(static_cast<GLsizei>(pages.size()), pages.data());
    gl->glDeleteTextures(1, &levels);
    gl->glDeleteProgram(program);
    gl->glDeleteShader(vs);
    gl->glDeleteShader(fs);
    context->doneCurrent();
    context_.reset();
}
