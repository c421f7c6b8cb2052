/*
 * Builds the about box: a raised panel holding the program icon at 48x48 beside the product name
 * and version, with an OK button centred below it that closes the dialog through accept.
 */
#include "shell/tfabout.h"

#include <QBoxLayout>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "frame/page_parts.h"
#include "platform/window_title.h"

#ifndef R740TM_VERSION
// Without a version from the build, the label reads "Версия V0.0.0".
#define R740TM_VERSION "0.0.0"
#endif

TFabout::TFabout(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Fabout"));
  setWindowTitle(QString::fromUtf8("о программе"));
  KeepTitleWhole(this);
  // Drops the title bar's context-help button, leaving only the OK button to close the box.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 8, 8, 8);

  NAMED(Panel1, new QFrame(this));
  Panel1->setFrameShape(QFrame::Panel);
  Panel1->setFrameShadow(QFrame::Raised);
  Panel1->setLineWidth(2);
  auto* inner = new QHBoxLayout(Panel1);
  inner->setContentsMargins(10, 10, 10, 10);
  inner->setSpacing(12);
  NAMED(ProgramIcon, new QLabel(Panel1));
  ProgramIcon->setPixmap(programIcon().pixmap(48, 48));
  ProgramIcon->setAlignment(Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  // The runs of spaces, wrapped at the fixed 190-pixel width set below, decide where the name's
  // lines break.
  NAMED(ProductName,
        new QLabel(QString::fromUtf8("        Конфигуратор                преобразователя          "
                                     "ПОСТОЯННОГО тока                 R740ТМ"),
                   Panel1));
  ProductName->setWordWrap(true);
  ProductName->setFixedWidth(190);
  QFont big = ProductName->font();
  big.setBold(true);
  // Bold and 1.2 times the label's size, so a 9-point font becomes 10.8 points.
  big.setPointSizeF(big.pointSizeF() * 1.2);
  ProductName->setFont(big);
  NAMED(Version,
        new QLabel(QString::fromUtf8("Версия V") + QStringLiteral(R740TM_VERSION), Panel1));
  texts->addWidget(ProductName);
  texts->addWidget(Version);
  texts->addStretch(1);
  inner->addWidget(ProgramIcon);
  inner->addLayout(texts);
  outer->addWidget(Panel1);

  NAMED(OKButton, new QPushButton(QStringLiteral("OK"), this));
  // As the default button, OK is pressed by Enter.
  OKButton->setDefault(true);
  OKButton->setAutoDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
  outer->addWidget(OKButton, 0, Qt::AlignHCenter);
}
