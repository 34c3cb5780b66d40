#pragma once
/* The C boundary between the host program and its plug-ins. Only these plain types cross it, so a
 * plug-in built apart from the program shares no C++ object with it. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HostMessenger HostMessenger;           /* owned by the host */
typedef struct HostResponseHandle HostResponseHandle; /* one per delivered message; consumed by sendResponse */

/* Delivers one message on the UI thread. The handler must pass the response handle to
 * sendResponse exactly once (an empty response when it has nothing to say). */
typedef void (*HostMessageCallback)(HostMessenger* messenger, const uint8_t* message, size_t size,
                                    HostResponseHandle* response, void* userData);
/* The answer to a send, on the UI thread, never inside the send. An empty answer also stands for
 * "nobody was listening". */
typedef void (*HostReplyCallback)(const uint8_t* reply, size_t size, void* userData);
typedef void (*HostDestroyCallback)(void* userData);

typedef struct HostMessengerApi {
  uint32_t structSize;
  /* Thread-safe and never blocking: the message is queued for the UI thread. False when the
   * messenger has shut down; the reply callback is then not called. */
  int (*send)(HostMessenger* messenger, const char* channel, const uint8_t* message, size_t size,
              HostReplyCallback reply, void* replyUserData);
  /* Installs (handler not null) or removes the handler of a channel. destroyUserData, when given,
   * is called once the host no longer needs userData. */
  void (*setHandler)(HostMessenger* messenger, const char* channel, HostMessageCallback handler, void* userData,
                     HostDestroyCallback destroyUserData);
  /* Thread-safe. */
  void (*sendResponse)(HostMessenger* messenger, HostResponseHandle* response, const uint8_t* data, size_t size);
} HostMessengerApi;

typedef struct HostRegistrar {
  uint32_t structSize;
  const HostMessengerApi* messengerApi;
  HostMessenger* messenger;
  /* The plug-in hands an object to the host; destroy is called at shutdown, in reverse order of
   * adding, while the plug-in library is still loaded. */
  void (*addPlugin)(struct HostRegistrar* registrar, void* plugin, HostDestroyCallback destroy);
  void* hostData;
} HostRegistrar;

typedef HostRegistrar* HostRegistrarRef;

/* The registration export every plug-in provides. */
typedef void (*HostPluginRegisterFunction)(HostRegistrarRef registrar);

#ifdef __cplusplus
}
#endif
