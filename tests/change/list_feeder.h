// Hands every notification an entity dispatches to its world's notification list, as an
// observer does (unique flag set, under the list's write lock), for the tests of analytic mode.
#pragma once

#include <vector>

#include "KelNotificationList.h"

struct ListFeeder {
  KelSharedHandle<KelNotificationList> list;
  bool unique = true;
  std::vector<KelSharedHandle<KelNotificationAgent>> watched;

  void onNotification(const KelSharedConstPointer<KelNotificationAgent>& agent,
                      const KelNotificationBase* notification) {
    const KelSharedHandle<KelNotificationList> locked(list, KelWriteLock);
    locked->add_to_list(
        notification,
        KelSharedHandle<KelNotificationAgent>(const_cast<KelNotificationAgent*>(agent.get())),
        unique);
  }
  // Watches `agent` once, however often it is asked.
  void watch(const KelSharedHandle<KelNotificationAgent>& agent) {
    for (const auto& known : watched) {
      if (known == agent) return;
    }
    agent->addNotificationReceiver(KelNotificationReceiver(this, &ListFeeder::onNotification));
    watched.push_back(agent);
  }
  // The receivers go before the feeder does.
  ~ListFeeder() {
    for (const auto& agent : watched) {
      agent->removeNotificationReceiver(KelNotificationReceiver(this, &ListFeeder::onNotification));
    }
  }
  // The number of queued notifications of exactly `info` (all with null).
  std::size_t queued(const KelClassInfo* info = nullptr) const {
    KelNotificationMap entries;
    const KelSharedHandle<KelNotificationList> locked(list, KelWriteLock);
    if (info != nullptr) {
      locked->getNotifMap(*info, entries, 1, 0);
    } else {
      locked->getNotifMap(entries, 0);
    }
    return entries.size();
  }
};
