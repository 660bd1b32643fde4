#include "platform/vcl/WindowThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <mutex>

#include "platform/vcl/Forms.h"

namespace vcl {

namespace {

std::mutex g_mutex;
QObject* g_receiver = nullptr;  // lives in the window thread; guarded by g_mutex

// The object queued calls are delivered to. It goes when the application
// object goes, and with it every call still waiting.
class Receiver : public QObject {
 public:
  ~Receiver() override {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_receiver == this) g_receiver = nullptr;
  }
};

}  // namespace

void PostToWindowThread(std::function<void()> call) {
  std::lock_guard<std::mutex> lock(g_mutex);
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  if (!g_receiver) {
    auto* receiver = new Receiver;
    receiver->moveToThread(app->thread());
    QObject::connect(app, &QObject::destroyed, [receiver] { delete receiver; });
    g_receiver = receiver;
  }
  QMetaObject::invokeMethod(
      g_receiver, [call = std::move(call)] { Guard(call); }, Qt::QueuedConnection);
}

}  // namespace vcl
