#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace orv::ui {

// The modal settings: the two memory values, the data folder, the game console and a repair. It
// stores nothing; the controller fills it and writes the values back on acceptance.
class SettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit SettingsDialog(QWidget* parent = nullptr);
    ~SettingsDialog() override;

    // Set the range first: the spin boxes clamp every value into their current range.
    void setRamRange(int minimum, int maximum);
    void setRamValues(int minValue, int maxValue);
    void setDataDir(const QString& path);
    int minRam() const;
    int maxRam() const;
    void setShowGameConsole(bool shown);
    // Takes the height the settings need, but no more than `available`; what does not fit
    // scrolls, the Apply and Cancel buttons stay in view.
    void fitInto(const QSize& available);
    bool showGameConsole() const;

signals:
    void repairRequested();
    void openDataDirRequested();

private:
    QWidget* m_settingsPane = nullptr;
    QWidget* m_buttonBox = nullptr;
    QSpinBox* m_minRamSpin = nullptr;
    QSpinBox* m_maxRamSpin = nullptr;
    QLabel* m_dataDirLabel = nullptr;
    QPushButton* m_openDataDirButton = nullptr;
    QCheckBox* m_showGameConsoleCheck = nullptr;
    QPushButton* m_repairButton = nullptr;
};

} // namespace orv::ui
