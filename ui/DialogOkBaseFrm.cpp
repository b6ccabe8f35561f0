/*
 * Builds the OK and Cancel strip under the dialog's client area: a panel holding a bevel line
 * above a right-aligned row of fixed-size buttons. OK is the default button and accepts the
 * dialog, and Cancel rejects it. AddButton puts a derived dialog's extra buttons into the same
 * row, left of OK.
 */
#include "ui/DialogOkBaseFrm.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

VELL_IMPLEMENT_CLASS(TDialogOkBaseForm, TDialogBaseForm)

TDialogOkBaseForm::TDialogOkBaseForm(const QString &name, QWidget *parent)
    : TDialogBaseForm(name, parent), pnlButtons(new TPanel(this, this, QStringLiteral("pnlButtons"))),
      bvButtons(new TBevel(pnlButtons, this, QStringLiteral("bvButtons"))),
      btnOk(new TButton(pnlButtons, this, QStringLiteral("btnOk"), QStringLiteral("确定"))),
      btnCancel(new TButton(pnlButtons, this, QStringLiteral("btnCancel"), QStringLiteral("取消"))) {
  pnlButtons->setFixedHeight(Scaled(41));
  ClientLayout()->addWidget(pnlButtons);

  auto *strip = new QVBoxLayout(pnlButtons);
  strip->setContentsMargins(0, 0, 0, 0);
  strip->setSpacing(0);
  strip->addWidget(bvButtons);
  auto *buttons = FButtonRow = new QHBoxLayout;
  // Right-aligned: OK at (288, 8) and Cancel at (368, 8) of a 449-wide strip.
  buttons->setContentsMargins(0, Scaled(8) - bvButtons->sizeHint().height(), Scaled(6), Scaled(8));
  buttons->setSpacing(Scaled(5));
  buttons->addStretch(1);
  for (TButton *button : {btnOk, btnCancel}) {
    button->setFixedSize(Scaled(75), Scaled(25));
    buttons->addWidget(button);
  }
  strip->addLayout(buttons);

  btnOk->setDefault(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  SetClientSize(449, 350);
}

void TDialogOkBaseForm::AddButton(TButton *button) {
  // The new button copies OK's fixed height and is at least as wide as OK.
  button->setFixedHeight(btnOk->height());
  button->setMinimumWidth(btnOk->width());
  // With autoDefault off, Enter keeps pressing OK even when this button has focus.
  button->setAutoDefault(false);
  // Inserting at OK's index places the button just left of OK.
  FButtonRow->insertWidget(FButtonRow->indexOf(btnOk), button);
}
