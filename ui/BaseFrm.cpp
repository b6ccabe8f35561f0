/*
 * Provides the common dialog base and the program's message boxes. TBaseForm publishes Caption and
 * Hint as properties and sets its own font and text colour. It translates itself through the
 * global language manager each time it is shown and unregisters from it on destruction. The free
 * helpers build a modal QMessageBox with a fixed title, widen it so the title fits, and run it.
 */
#include "ui/BaseFrm.h"

#include "Common/VellLangMan.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

VELL_IMPLEMENT_CLASS(TBaseForm, TComponent,
                     TProp::Accessor("Caption", &TBaseForm::Caption, &TBaseForm::SetCaption),
                     TProp::Accessor("Hint", &TBaseForm::Hint, &TBaseForm::SetHint))

TBaseForm::TBaseForm(const QString &name, QWidget *parent) : QDialog(parent) {
  SetName(name);
  setObjectName(name);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);
  // The constructor applies whatever FFont holds, so every form starts with the scaled font.
  ApplyFont(FFont);
}

TBaseForm::~TBaseForm() {
  ReleaseLanguage();
}

void TBaseForm::ApplyFont(const TFont &font) {
  FFont = font;
  setFont(font.ToQFont(UiScale()));
  const QColor color = ColorToQColor(font.Color);
  // An invalid colour leaves the palette as it is, keeping the style's text colours.
  if (color.isValid()) {
    // Disabled controls keep their grey text.
    QPalette colors = palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
      for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        colors.setColor(group, role, color);
    setPalette(colors);
  }
}

void TBaseForm::ApplyLanguage() {
  if (GlobalLangMan)
    GlobalLangMan->TranslateForm(this, true);
}

void TBaseForm::ReleaseLanguage() {
  if (GlobalLangMan)
    GlobalLangMan->FormDestroyed(this, true);
}

void TBaseForm::showEvent(QShowEvent *event) {
  // Translating on every show rather than once means a form shown again picks up the current
  // language.
  Guarded(this, [this] { ApplyLanguage(); });
  QDialog::showEvent(event);
}

namespace {

QString MessageTitle() {
  return QStringLiteral("PageTailor");
}

// A box at least wide enough for a window manager to show its whole title
// beside its buttons; a short text alone would cut it ("Pag...ilor").
void MakeTitleFit(QMessageBox &box) {
  // When Qt's label of that name is not found, the box keeps its own width.
  if (auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
    label->setMinimumWidth(box.fontMetrics().horizontalAdvance(box.windowTitle()) + Scaled(160));
}

void ShowMessage(QWidget *parent, QMessageBox::Icon icon, const QString &text) {
  QMessageBox box(icon, MessageTitle(), text, QMessageBox::Ok, parent);
  MakeTitleFit(box);
  box.exec();
}

} // namespace

void ShowErrorMessage(QWidget *parent, const QString &text) {
  ShowMessage(parent, QMessageBox::Critical, text);
}

void ShowNotice(QWidget *parent, const QString &text) {
  ShowMessage(parent, QMessageBox::Warning, text);
}

bool Confirm(QWidget *parent, const QString &text, const QString &yes, const QString &no) {
  QMessageBox box(QMessageBox::Question, MessageTitle(), text, QMessageBox::NoButton, parent);
  const QAbstractButton *yesButton = box.addButton(yes, QMessageBox::AcceptRole);
  box.setDefaultButton(box.addButton(no, QMessageBox::RejectRole));
  MakeTitleFit(box);
  box.exec();
  // Any way of closing the box other than the yes button, including Escape or the window's close
  // button, returns false.
  return box.clickedButton() == yesButton;
}

QString ReasonText(const TReason &reason) {
  QString format;
  // Without a language manager, or without a text for this kind, the built-in Chinese format is
  // used; either way the text is filled in Chinese.
  if (!GlobalLangMan || !GlobalLangMan->GetCommonText(ReasonKindName(reason.Kind), format))
    format = ReasonFormat(reason.Kind, TLanguage::Chinese);
  return reason.TextFrom(format, TLanguage::Chinese);
}
