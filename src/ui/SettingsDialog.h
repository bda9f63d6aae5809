#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace orv::ui {

class RamSpinBox;

// The modal settings: the two memory values (of one server, or the defaults for all), the data
// folder, the game console and a repair. It stores nothing; the controller fills it and writes
// the values back on acceptance. Acceptance is refused, with a message, while the minimum is above
// the maximum.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Set the range first: the spin boxes clamp every value into their current range. A value
    // above the range is shown as its maximum, with a message saying so.
    void setRamRange(int minimum, int maximum);
    void setRamValues(int minValue, int maxValue);
    // The values are this server's; a positive recommendation is shown with a button that puts
    // it back. Without this call the values are the defaults for every server.
    void setServer(const QString& name, int recommendedMb);
    void setDataDir(const QString& path);
    int minRam() const;
    int maxRam() const;
    void setShowGameConsole(bool shown);
    // Takes the height the settings need, but no more than `available`; what does not fit
    // scrolls, the Apply and Cancel buttons stay in view.
    void fitInto(const QSize& available);
    bool showGameConsole() const;

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

signals:
    void repairRequested();
    void openDataDirRequested();

private:
    QWidget* m_settingsPane = nullptr;
    QWidget* m_buttonBox = nullptr;
    void refit();
    void useRecommendation();
    void onTypedAboveMaximum(const RamSpinBox& spin);
    void showMemoryMessage(const QString& text);

    QLabel* m_serverLabel = nullptr;
    RamSpinBox* m_minRamSpin = nullptr;
    RamSpinBox* m_maxRamSpin = nullptr;
    QLabel* m_recommendedLabel = nullptr;
    QPushButton* m_recommendedButton = nullptr;
    QLabel* m_memoryMessageLabel = nullptr;
    int m_recommendedMb = 0;
    QSize m_available; // what the last fit was given
    QLabel* m_dataDirLabel = nullptr;
    QPushButton* m_openDataDirButton = nullptr;
    QCheckBox* m_showGameConsoleCheck = nullptr;
    QPushButton* m_repairButton = nullptr;
};

} // namespace orv::ui
