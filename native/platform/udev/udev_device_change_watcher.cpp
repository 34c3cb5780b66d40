/*
 * Waits on two descriptors at once, udev's monitor socket and an eventfd, and turns add and remove
 * actions into events for the sink. open must succeed before run has anything to wait on; run then
 * blocks its thread until quit, called from another thread, signals the eventfd. The monitor and
 * the sink are used without a lock, so close belongs after run has returned.
 */
#include "native/platform/udev/udev_device_change_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brelix::platform {

UdevDeviceChangeWatcher::UdevDeviceChangeWatcher() : quitFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

UdevDeviceChangeWatcher::~UdevDeviceChangeWatcher() {
  close();
  if (quitFd_ >= 0) ::close(quitFd_);
}

ResultCode UdevDeviceChangeWatcher::open(Sink sink) {
  if (quitFd_ < 0) return kResultFailed;
  context_.reset(udev_new());
  if (!context_) return resultFromErrno(errno ? errno : ENOMEM);
  // "udev": events once udev has set the device up, so its sysfs texts are there.
  monitor_.reset(udev_monitor_new_from_netlink(context_.get(), "udev"));
  if (!monitor_) {
    close();
    return resultFromErrno(errno ? errno : ENOMEM);
  }
  // The filter is in place before receiving starts, so events of other subsystems are not queued.
  // Matching usb_device also leaves out a device's interfaces, which udev announces separately.
  int err = udev_monitor_filter_add_match_subsystem_devtype(monitor_.get(), "usb", "usb_device");
  if (err >= 0) err = udev_monitor_enable_receiving(monitor_.get());
  if (err < 0) {
    close();
    return resultFromErrno(err);
  }
  sink_ = std::move(sink);
  return kResultOk;
}

void UdevDeviceChangeWatcher::run() {
  if (!monitor_ || quitFd_ < 0) return;
  pollfd fds[2] = {{quitFd_, POLLIN, 0}, {udev_monitor_get_fd(monitor_.get()), POLLIN, 0}};
  while (!quit_.load()) {
    int n = poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The eventfd is never read, so it stays readable once signalled: a quit that lands between
    // the loop test and poll still ends the wait here.
    if (fds[0].revents) return;
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) return;
    if (fds[1].revents & POLLIN) {
      UdevDevicePtr device(udev_monitor_receive_device(monitor_.get()));
      if (device) deliver(device.get());
    }
  }
}

void UdevDeviceChangeWatcher::deliver(udev_device* device) {
  const char* action = udev_device_get_action(device);
  const char* path = udev_device_get_syspath(device);
  if (!action || !path || !sink_) return;
  DeviceChangeEvent event;
  if (std::strcmp(action, "add") == 0) {
    event.event = kDeviceArrival;
  } else if (std::strcmp(action, "remove") == 0) {
    event.event = kDeviceRemoveComplete;
  } else {
    return;  // bind, change and the like: the device neither came nor went
  }
  event.deviceType = kDeviceTypeInterface;
  event.path = NativeText::utf8(path);
  sink_(event);
}

void UdevDeviceChangeWatcher::quit() {
  quit_.store(true);
  if (quitFd_ >= 0) {
    const uint64_t one = 1;
    if (::write(quitFd_, &one, sizeof one) < 0) {
      // Already signalled enough to overflow the counter: run wakes all the same.
    }
  }
}

void UdevDeviceChangeWatcher::close() {
  // The monitor goes before the context it was made from.
  monitor_.reset();
  context_.reset();
  sink_ = nullptr;
}

}  // namespace brelix::platform
