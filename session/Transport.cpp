#include "Transport.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLibrary>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <utility>

#ifndef AMBERVALE_TRANSPORT_BUILD_PATH
#define AMBERVALE_TRANSPORT_BUILD_PATH ""
#endif
#ifndef AMBERVALE_TRANSPORT_INSTALL_DIR
#define AMBERVALE_TRANSPORT_INSTALL_DIR ""
#endif

// Defined when the module's code is linked into the program itself (a test
// with its own copy of it); the program proper leaves it undefined and loads
// the module file instead.
extern "C" transport::Module* ambervale_transport_module(int interfaceVersion) __attribute__((weak));

namespace transport {

namespace {

using Entry = Module* (*)(int);

struct Waiting {
    QPointer<QObject> context;
    std::function<void()> then;
};

struct Loader {
    Module* module = nullptr;
    bool tried = false;
    bool settleQueued = false;
    QString error;
    QString path; // chosen by a test; empty: ModulePath()
    QList<Waiting> waiting;
};

Loader& L()
{
    static Loader loader;
    return loader;
}

Module* Resolve(QString* error)
{
    if (ambervale_transport_module) {
        if (Module* m = ambervale_transport_module(InterfaceVersion)) return m;
        *error = QStringLiteral("the linked network module is of another version");
        return nullptr;
    }
    QLibrary library(ModulePath());
    // Never unloaded: replies and channels of it live until the program ends.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        *error = library.errorString();
        return nullptr;
    }
    const auto entry = reinterpret_cast<Entry>(library.resolve("ambervale_transport_module"));
    if (!entry) {
        *error = library.errorString();
        return nullptr;
    }
    Module* m = entry(InterfaceVersion);
    if (!m) *error = QStringLiteral("%1 is of another version than the program").arg(library.fileName());
    return m;
}

// Lets everyone waiting go, in the order they asked; whoever asks meanwhile
// waits for the next round.
void Release()
{
    QList<Waiting> ready = std::exchange(L().waiting, {});
    for (Waiting& w : ready)
        if (w.context) w.then();
}

void Settle()
{
    L().settleQueued = false;
    LoadNow();
}

class AfterFirstPaint : public QObject {
public:
    explicit AfterFirstPaint(QObject* window) : QObject(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: the painted frame reaches the screen first.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    LoadNow();
                    deleteLater();
                },
                Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void LoadAfterFirstPaint(QObject* window)
{
    new AfterFirstPaint(window);
}

Module* Loaded()
{
    return L().module;
}

Module* LoadNow()
{
    Loader& l = L();
    if (!l.tried) {
        l.tried = true;
        l.module = Resolve(&l.error);
        if (l.module) l.error.clear();
    }
    Release();
    return l.module;
}

void WhenLoaded(QObject* context, std::function<void()> then)
{
    Loader& l = L();
    l.waiting.append({context, std::move(then)});
    if (l.settleQueued) return;
    l.settleQueued = true;
    // Queued even when the module is in: the caller is still inside its own call.
    QObject* loop = QCoreApplication::instance();
    QMetaObject::invokeMethod(loop ? loop : context, &Settle, Qt::QueuedConnection);
}

QString LoadError()
{
    return L().error;
}

QString ModulePath()
{
    if (!L().path.isEmpty()) return L().path;
    return ModulePathFor(QCoreApplication::applicationDirPath());
}

QString ModulePathFor(const QString& programDir)
{
    const QString file = QStringLiteral("libambervale_transport.so");
    const QString beside = programDir + QLatin1Char('/') + file;
    if (QFileInfo::exists(beside)) return beside;
    const QString installDir = QStringLiteral(AMBERVALE_TRANSPORT_INSTALL_DIR);
    if (!installDir.isEmpty()) {
        const QString installed = QDir::cleanPath(programDir + QLatin1Char('/') + installDir + QLatin1Char('/') + file);
        if (QFileInfo::exists(installed)) return installed;
    }
    return QStringLiteral(AMBERVALE_TRANSPORT_BUILD_PATH);
}

void SetModulePath(const QString& path)
{
    L().path = path;
}

} // namespace transport
