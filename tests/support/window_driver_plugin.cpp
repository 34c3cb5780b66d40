// A scripted user for the tests that run the program itself: loaded into it as a Qt input plug-in
// (QT_QPA_GENERIC_PLUGINS=windowdriver, found through QT_PLUGIN_PATH), it presses the window's
// buttons by object name as a screen test does, one step after the other, each as soon as what it
// needs is on the screen. The steps come from QUORVANE_DRIVER_STEPS, separated by ";":
//   click <name>         the visible, enabled button of that name
//   choose <text>        the visible, enabled radio button showing that text (a selection row)
//   fill <name> <text>   the visible line edit of that name gets the text
//   say <text>           "driver: <text>" on standard error, where the test reads how far it got
//   close                closes the program's window, as its close button does
// The program itself is not changed: without the variables it loads nothing of this.
#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// A step waiting for its widget looks again this often.
constexpr int kLookEveryMs = 10;

template <typename W, typename Match>
W* visibleWidget(Match match) {
  for (QWidget* root : QApplication::topLevelWidgets()) {
    if (!root->isVisible()) continue;
    QList<W*> found = root->findChildren<W*>();
    if (auto* self = qobject_cast<W*>(root)) found.prepend(self);
    for (W* w : found) {
      if (w->isVisible() && w->isEnabled() && match(w)) return w;
    }
  }
  return nullptr;
}

class WindowDriver : public QObject {
 public:
  explicit WindowDriver(QStringList steps) : steps_(std::move(steps)) {
    timer_.setInterval(kLookEveryMs);
    connect(&timer_, &QTimer::timeout, this, [this] { next(); });
    timer_.start();
  }

 private:
  void next() {
    while (!steps_.isEmpty()) {
      if (!run(steps_.front().trimmed())) return;  // waits for its widget
      steps_.pop_front();
    }
    timer_.stop();
  }

  // True once the step is done.
  static bool run(const QString& step) {
    const QString verb = step.section(QLatin1Char(' '), 0, 0);
    const QString rest = step.section(QLatin1Char(' '), 1);
    if (verb.isEmpty()) return true;
    if (verb == QLatin1String("click")) {
      auto* b = visibleWidget<QAbstractButton>([&](QAbstractButton* w) { return w->objectName() == rest; });
      if (b) b->click();
      return b != nullptr;
    }
    if (verb == QLatin1String("choose")) {
      auto* b = visibleWidget<QRadioButton>([&](QRadioButton* w) { return w->text() == rest; });
      if (b) b->click();
      return b != nullptr;
    }
    if (verb == QLatin1String("fill")) {
      const QString name = rest.section(QLatin1Char(' '), 0, 0);
      auto* e = visibleWidget<QLineEdit>([&](QLineEdit* w) { return w->objectName() == name; });
      if (e) e->setText(rest.section(QLatin1Char(' '), 1));
      return e != nullptr;
    }
    if (verb == QLatin1String("say")) {
      std::fprintf(stderr, "driver: %s\n", rest.toUtf8().constData());
      std::fflush(stderr);
      return true;
    }
    if (verb == QLatin1String("close")) {
      auto* w = visibleWidget<QWidget>([](QWidget* w) { return w->objectName() == QLatin1String("mainWindow"); });
      if (w) w->close();
      return w != nullptr;
    }
    std::fprintf(stderr, "driver: unknown step \"%s\"\n", step.toUtf8().constData());
    return true;
  }

  QStringList steps_;
  QTimer timer_;
};

}  // namespace

class WindowDriverPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_driver_plugin.json")

 public:
  QObject* create(const QString& name, const QString&) override {
    if (name.compare(QLatin1String("windowdriver"), Qt::CaseInsensitive) != 0) return nullptr;
    return new WindowDriver(qEnvironmentVariable("QUORVANE_DRIVER_STEPS").split(QLatin1Char(';')));
  }
};

#include "window_driver_plugin.moc"
