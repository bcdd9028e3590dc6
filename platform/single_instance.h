#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QLocalServer;

// One running instance per user and display. A lock file serialises
// instances that start at the same moment; the first instance listens on a
// local socket in the user's private folder, and a later start on the same
// display asks it through that socket to come to the front and then ends. A
// start on another display (another X server or Wayland session of the same
// user) runs an instance of its own.
class TSingleInstance : public QObject {
    Q_OBJECT
public:
    enum TClaim {
        ciFirst,       // no other instance: this one runs and listens
        ciOtherAsked,  // another instance runs and was asked to come forward
        ciTimedOut     // the lock could not be had within the wait
    };

    // `folder` holds the lock file and the socket; only a private folder
    // of this user is used (IsPrivateFolder), else the private per-user
    // folder (also when empty); `name` tells programs apart,
    // DisplayIdentity() displays.
    explicit TSingleInstance(const QString& name, const QString& folder = QString(), QObject* parent = nullptr);

    // The display this program's windows go to, as the running platform
    // names it: for X11 "x11:" and DISPLAY without the screen number and
    // with the host "unix" dropped (":0", ":0.0" and "unix:0" are one
    // display); for Wayland "wayland:" and WAYLAND_DISPLAY ("wayland-0" when
    // unset). A platform without a display server (offscreen, eglfs,
    // linuxfb, vnc) is named alone: every start of it by one user shares it.
    static QString DisplayIdentity();
    ~TSingleInstance() override;

    // Waits up to `waitMs` for the start lock, then either finds the running
    // instance (and asks it to come forward) or starts listening.
    TClaim Claim(int waitMs = 10000);

    QString LockPath() const;
    QString SocketPath() const;
    bool Listening() const;

    // Called in the running instance when a later start asks it to come
    // forward.
    std::function<void()> OnActivate;

private:
    bool AskRunning();
    void Accept();

    QString FName;
    QString FFolder;
    QLocalServer* FServer = nullptr;
};
