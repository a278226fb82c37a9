// The window under Qt's own scaling (QT_SCALE_FACTOR, or Xft.dpi on X11):
// every caption fits its control, and the window keeps the stored figures,
// scaled as a whole. Run offscreen at several factors and in a real X
// session; NULLVOR_EXPECTED_SCALE is the factor the run should end up with.
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <memory>

#include "startup.h"
#include "temp_folder.h"
#include "unit1.h"

namespace {

// Where a control draws its caption, with the flags it draws it with.
struct Caption {
  QRectF room;
  int flags = 0;
  QString text;
};

Caption CaptionOf(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) {
    const int m = label->margin();
    return {QRectF(label->contentsRect().adjusted(m, m, -m, -m)),
            int(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0), label->text()};
  }
  auto* button = qobject_cast<QPushButton*>(w);
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
  return {QRectF(button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button)),
          Qt::AlignCenter | Qt::TextShowMnemonic, button->text()};
}

QString Shown(const QRectF& r) {
  return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

}  // namespace

class WindowScalingTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // The form's chooser keeps its state in Qt's settings when it goes: in
    // a config of this process's own, not the user's.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.path()));
    SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    form_ = std::make_unique<TForm1>();
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }
  void cleanupTestCase() { form_.reset(); }

  // Qt scales the stored figures itself: the window keeps them in logical
  // pixels at the factor asked for, and the fonts are measured at the
  // logical 96 dpi the figures were laid out for, not at the screen's.
  void scaledAsAWhole() {
    bool given = false;
    const double expected = qEnvironmentVariable("NULLVOR_EXPECTED_SCALE").toDouble(&given);
    QVERIFY2(given, "NULLVOR_EXPECTED_SCALE names the factor this run should see");
    QCOMPARE(form_->devicePixelRatioF(), expected);
    QCOMPARE(form_->logicalDpiY(), 96);
    QCOMPARE(form_->size(), QSize(436, 195));
  }

  void captionFitsItsControl_data() {
    QTest::addColumn<QWidget*>("control");
    // The window's own controls; the chooser is a window of its own.
    for (QWidget* w : form_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (qobject_cast<QLabel*>(w) || qobject_cast<QPushButton*>(w))
        QTest::newRow(qPrintable(w->objectName())) << w;
  }
  void captionFitsItsControl() {
    QFETCH(QWidget*, control);
    const Caption caption = CaptionOf(control);
    // Measured as the control paints: its own font on its own device.
    const QRectF needed =
        QFontMetricsF(control->font(), control).boundingRect(caption.room, caption.flags, caption.text);
    QVERIFY2(
        caption.room.contains(needed),
        qPrintable(QStringLiteral("\"%1\" needs %2, has %3").arg(caption.text, Shown(needed), Shown(caption.room))));
  }

 private:
  nullvor::testing::TempFolder config_;
  std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(WindowScalingTest)
#include "window_scaling_test.moc"
