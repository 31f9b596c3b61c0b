// The widget through which a user repairs a batch of PDF files.
#pragma once

#include <QWidget>

namespace nelvo {

// Placeholder until the panel's widgets arrive.
class PdfRepairPanel : public QWidget {
    Q_OBJECT

public:
    explicit PdfRepairPanel(QWidget* parent = nullptr);
};

}  // namespace nelvo
