// Asks for the password of one file of a batch: the file's name, whether the
// last password given for it was wrong, a masked field, and whether to use
// the password for the batch's remaining files too.
#pragma once

#include <QDialog>

#include "pdf_repair.h"

class QCheckBox;
class QLineEdit;

namespace nelvo {

class PasswordDialog : public QDialog {
    Q_OBJECT

public:
    explicit PasswordDialog(const PasswordRequest& request, QWidget* parent = nullptr);

    // The answer once the dialog has finished: the password typed when it
    // was accepted, none to skip the file. Empties the field, so the
    // password is taken once; later calls answer "skip".
    PasswordAnswer take_answer();

private:
    QLineEdit* password_field;
    QCheckBox* for_remaining_files;
};

}  // namespace nelvo
