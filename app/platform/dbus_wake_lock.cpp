/*
 * Asks the desktop over D-Bus to inhibit the screen saver and keeps the returned cookie, which the
 * release must send back to end that same inhibition.
 */
#include "app/platform/dbus_wake_lock.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDebug>

namespace quorvane {

DbusWakeLock::DbusWakeLock(QDBusConnection connection) : connection_(std::move(connection)) {}

DbusWakeLock::~DbusWakeLock() { release(); }

bool DbusWakeLock::acquire() {
  if (held_) return true;
  if (!connection_.isConnected()) {
    qWarning("wake lock unavailable: no session bus");
    return false;
  }
  auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
  call << QStringLiteral("quorvane") << QStringLiteral("Measuring");
  // Waits for the answer, because the release needs the cookie; an error reply leaves held_ false,
  // so a later acquire asks again.
  QDBusReply<uint32_t> reply = connection_.call(call);
  if (!reply.isValid()) {
    qWarning() << "wake lock unavailable:" << reply.error().message();
    return false;
  }
  cookie_ = reply.value();
  held_ = true;
  return true;
}

void DbusWakeLock::release() {
  if (!held_) return;
  // Cleared before the send, so a release that fails is not repeated, not even by the destructor.
  held_ = false;
  auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
  call << cookie_;
  if (!connection_.send(call)) qWarning("wake lock: the release could not be sent");
}

}  // namespace quorvane
