#include "password_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>
#include <utility>

#include "pdf_repair_worker.h"
#include "secret_text.h"

namespace nelvo {

PasswordDialog::PasswordDialog(const PasswordRequest& request, QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Password needed"));
    auto* layout = new QVBoxLayout(this);

    // The name alone: the folder is in the list, and a long path would make
    // the dialog as wide as the screen.
    auto* file_label = new QLabel(tr("\"%1\" is protected by a password. Type it to repair the "
                                     "file.")
                                      .arg(to_qstring(request.file.filename())));
    file_label->setWordWrap(true);
    file_label->setTextFormat(Qt::PlainText);
    layout->addWidget(file_label);

    if (request.attempt > 1) {
        auto* wrong_label = new QLabel(tr("The password given was not right. Try again."));
        wrong_label->setWordWrap(true);
        layout->addWidget(wrong_label);
    }

    password_field = new QLineEdit;
    password_field->setEchoMode(QLineEdit::Password);
    layout->addWidget(password_field);

    for_remaining_files = new QCheckBox(tr("Use it for the remaining files of this batch"));
    layout->addWidget(for_remaining_files);

    // Return repairs with the password; Escape, like closing the dialog,
    // skips the file.
    auto* buttons = new QDialogButtonBox;
    QPushButton* repair_btn =
        buttons->addButton(tr("Repair with password"), QDialogButtonBox::AcceptRole);
    QPushButton* skip_btn = buttons->addButton(tr("Skip this file"), QDialogButtonBox::RejectRole);
    repair_btn->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    setTabOrder(password_field, for_remaining_files);
    setTabOrder(for_remaining_files, repair_btn);
    setTabOrder(repair_btn, skip_btn);
    password_field->setFocus();
}

PasswordAnswer PasswordDialog::take_answer() {
    QString typed = password_field->text();
    // setText, unlike clear, also forgets the field's undo history, which
    // holds what was typed. The field's buffer is then `typed`'s alone.
    password_field->setText(QString());
    PasswordAnswer answer;
    if (result() == QDialog::Accepted) {
        answer.for_remaining_files = for_remaining_files->isChecked();
        QByteArray utf8 = typed.toUtf8();
        // Built in place: a temporary moved in would leave a copy behind.
        answer.password.emplace(utf8.constData(), static_cast<std::size_t>(utf8.size()));
        wipe(utf8);
    }
    wipe(typed);
    setResult(QDialog::Rejected);
    return answer;
}

}  // namespace nelvo
