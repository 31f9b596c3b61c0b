#include "pdf_repair_panel.h"

namespace nelvo {

PdfRepairPanel::PdfRepairPanel(QWidget* parent) : QWidget(parent) {}

}  // namespace nelvo
