#pragma once
// The "Wipe" page of the Options window: the eight "Shred" settings, with
// the corrections made when a field is left and the range check the sheet
// runs at OK.
#include <QWidget>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/ports/ports.h"
#include "velmorex/ui/controller/main_dialog.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace velmorex::ui {

class CWipeOptionsPage : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kPasses = 1069;
    static constexpr int kBuffer = 1071;
    static constexpr int kZapPasses = 1070;
    static constexpr int kDelete = 1008;
    static constexpr int kFlush = 1074;
    static constexpr int kResetDate = 1072;
    static constexpr int kZeroSize = 1073;
    static constexpr int kZap = 1009;
    static constexpr int kRestore = 1076;

    explicit CWipeOptionsPage(platform::ports::MessageBoxPort& boxes, QWidget* parent = nullptr);

    // The settings into the members and the controls.
    void OnInitDialog(const ManagerSettings& settings);
    // The sheet's reading at OK: the controls read in order into the
    // members, stopping at the first value outside its range, whose standard
    // message it gives (that member and the ones after it keep their
    // values); nothing when all were read.
    std::optional<std::string> CheckRanges();
    // The members back into the settings (after CheckRanges passed).
    void Apply(ManagerSettings& settings) const;

    uint32_t passes = 3;
    uint32_t bufferKB = 50;
    bool deleteFile = true;
    bool flush = true;
    bool resetDate = true;
    bool zeroSize = true;
    bool zapName = true;
    uint32_t zapPasses = 100;

  private:
    void updateData(bool save);
    void onFieldLeft();
    void onRestore();

    platform::ports::MessageBoxPort& boxes_;
    QLineEdit *passesEdit_, *bufferEdit_, *zapEdit_;
    QCheckBox *delete_, *flush_, *resetDate_, *zeroSize_, *zap_;
};

}  // namespace velmorex::ui
