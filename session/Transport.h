#pragma once
// The network behind HttpClient. Qt Network (with its TLS backend, Kerberos
// and proxy libraries) costs the start-up several milliseconds of loading and
// relocating, and nothing before the first window needs it, so it lives in a
// module of its own (libambervale_transport.so, session/transport/) that the
// program loads right after the login window's first paint. Requests sent
// before then wait in their HttpClient and go out, in order, once it is in.
#include "HttpClient.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>

class QObject;

namespace transport {

// What came back: a reply (whatever its HTTP status) or why there is none.
struct Reply {
    bool ok = false;
    QByteArray body;        // when ok, as it came
    QByteArray contentType; // when ok
    QString description;    // when not ok
};
using Done = std::function<void(const Reply&)>;

// The module's side, one per HttpClient: sends requests with that client's
// options. Made by the module as a child of the HttpClient, so it goes with it.
class Channel {
public:
    virtual ~Channel() = default;
    // A GET when formBody is null. done runs once, later, on the GUI thread.
    virtual void Send(const QUrl& url, const QByteArray* formBody, int deadlineMs, Done done) = 0;
};

class Module {
public:
    virtual ~Module() = default;
    virtual Channel* MakeChannel(const HttpClient::Options& options, QObject* parent) = 0;
    // See tls::TrustExtraCaFile and tls::TrustedCasPem.
    virtual int TrustExtraCaFile(const QString& pemPath) = 0;
    virtual QByteArray TrustedCasPem() = 0;
};

// Raised whenever Module or Channel change shape: a module of another
// version is refused rather than called wrongly.
constexpr int InterfaceVersion = 1;

// The module once it is in; null before, and when it could not be loaded.
Module* Loaded();
// Loads the module now, if no attempt was made yet, and lets every request
// waiting for it go (or fail, when it cannot be loaded). Returns Loaded().
Module* LoadNow();
// Runs then once the module is in or has failed to load, on the GUI thread and
// never inside this call; dropped when context has gone by then. The first call
// asks for the load on the next turn of the event loop.
void WhenLoaded(QObject* context, std::function<void()> then);
// Loads the module on the turn of the event loop after window's first paint
// (the program's start-up: the window does not wait for the network library,
// and the first request does not wait for the module).
void LoadAfterFirstPaint(QObject* window);
// Why the module is not in (empty while no attempt failed).
QString LoadError();

// Where the module is looked for: beside the program, in the installed plugin
// folder relative to it, else where the build put it.
QString ModulePath();
// The same for a program in programDir (the install rules' check).
QString ModulePathFor(const QString& programDir);
// Another file instead (tests of a missing module); only before the first load.
void SetModulePath(const QString& path);

} // namespace transport
