#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace orv::app {

// Hands files, folders and web pages to the desktop. Where the desktop cannot open one (no file
// manager, no browser), the player is told so and given the path or address to copy.
class DesktopOpener : public QObject {
    Q_OBJECT

public:
    // Opens `url`; true when the desktop took it.
    using Handler = std::function<bool(const QUrl& url)>;

    explicit DesktopOpener(QObject* parent = nullptr);

    // The desktop's URL handler unless replaced (tests).
    void setHandler(Handler handler);

    // `shown` is what the player reads and copies if it fails (a path, or the address).
    bool open(const QUrl& url, const QString& shown, QWidget* parent);

private:
    void showFailure(const QString& shown, QWidget* parent);

    Handler m_handler;
};

} // namespace orv::app
