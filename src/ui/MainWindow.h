#pragma once

#include <QMainWindow>

class QStackedWidget;

namespace orv::ui {

class ConnectionScreen;
class DownloadScreen;
class GameRunningScreen;
class LoginScreen;
class ServerListScreen;

// The launcher's only top-level window: the screens in a stack under the dark theme. The
// controller decides which screen shows and talks to the screens directly.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Stack indices; the controller switches screens by these numbers.
    enum Screen {
        LoginIndex = 0,
        ServerListIndex = 1,
        DownloadIndex = 2,
        ConnectionIndex = 3,
        GameRunningIndex = 4,
    };

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    void showScreen(int index);

    // Sets the minimum size to what the screens need, but never beyond `available` (a small
    // or highly scaled display): below their own minimum the screens scroll instead.
    void fitMinimumSize(const QSize& available);

    LoginScreen* loginScreen() const { return m_loginScreen; }
    ServerListScreen* serverListScreen() const { return m_serverListScreen; }
    DownloadScreen* downloadScreen() const { return m_downloadScreen; }
    ConnectionScreen* connectionScreen() const { return m_connectionScreen; }
    GameRunningScreen* gameRunningScreen() const { return m_gameRunningScreen; }

protected:
    // Each time the window opens it fits the display it opens on (a scaled or small one
    // included), so its buttons are never off-screen.
    void showEvent(QShowEvent* event) override;

private:
    void fitMinimumSizeToScreens();
    void addScreen(QWidget* screen);
    void keepFocusOnCurrentScreen();
    void showStatusOfCurrentScreen();

    QStackedWidget* m_stack = nullptr;
    LoginScreen* m_loginScreen = nullptr;
    ServerListScreen* m_serverListScreen = nullptr;
    DownloadScreen* m_downloadScreen = nullptr;
    ConnectionScreen* m_connectionScreen = nullptr;
    GameRunningScreen* m_gameRunningScreen = nullptr;
};

} // namespace orv::ui
