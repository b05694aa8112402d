// The demo's analysis scene: a transport cart on the cell floor is moved and painted in
// analytic mode while an observer watches it; the observer list shows the bits it collected,
// and the notification list puts the cart back where it was, in its old colour.
#include "KelBasicBody3D.h"
#include "KelEventNames.h"
#include "KelNotificationList.h"
#include "KelObserverBase.h"
#include "KelObserverList.h"
#include "demo_support.h"

namespace {

using Body = KelSharedHandle<KelBasicBody3D>;

// An observer that asks for every bit of the entity it watches.
class CartObserver : public KelObserverBase {
  KEL_DECLARE_EXTENSION(CartObserver, KelBasicEntity)

 public:
  CartObserver()
      : KelObserverBase(KelSharedHandle<KelNotificationAgent>(), KelBasicEntity::FirstLifeCycle) {}
  explicit CartObserver(const KelSharedHandle<KelNotificationAgent>& agent)
      : KelObserverBase(agent, KelBasicEntity::FirstLifeCycle) {}
  CartObserver(const CartObserver& other, CopyMode mode) : KelObserverBase(other, mode) {}

  KelEventSet mask(KelSharedHandle<KelNotificationAgent>) override { return ~KelEventSet(); }
};

// The observer's functor: prints the bits collected since the last pass, by name.
struct BitPrinter {
  void call(KelEventSet& bits, KelSharedHandle<KelNotificationAgent> agent) {
    std::cout << "  observer collected " << KelEventNames(bits, *agent) << "\n";
  }
};

void printCart(const char* label, const Body& cart) {
  printLocation(label, cart);
  if (!cart->getIsColor()) {
    std::printf("  %-12s uncoloured\n", "");
    return;
  }
  const Vector color = cart->getColor();
  std::printf("  %-12s colour (%.1f, %.1f, %.1f)\n", "", color[0], color[1], color[2]);
}

std::size_t queued(const KelSharedHandle<KelNotificationList>& analysis) {
  KelNotificationMap entries;
  KelSharedHandle<KelNotificationList>(analysis, KelWriteLock)->getNotifMap(entries, 0);
  return entries.size();
}

}  // namespace

KEL_DEFINE_CLASS(CartObserver, KelObserverBase, "0b7e5c3a-2d4f-4a61-9e8b-5c6d7e8f9a0b");

void runAnalysisScenes(const World& cell) {
  heading("An analysis of the cell, undone");
  const Body floor(cell->findEntity(L"Floor"));
  Body cart = KelBasicBody3D::create(L"Cart");
  floor->addBody(cart, at(3.0, 0.0, 0.0), Xform());
  floor->notifySubscribers();
  cart->notifySubscribers();

  KelSharedHandle<KelObserverList> observers = KelObserverList::create(cell);
  BitPrinter printer;
  KelSharedHandle<CartObserver> observer(new CartObserver(cart));
  observer->bindExtension(cart);
  observer->add_functor(L"print", KelObserverFunctor(&printer, &BitPrinter::call));
  printCart("before", cart);

  KelSharedHandle<KelNotificationList> analysis = KelNotificationList::create(cell);
  std::cout << "  analytic mode: " << std::boolalpha << cell->getAnalyticMode() << "\n";
  require(cart->moveBase(at(0.5, 1.0, 0.0, 45)));
  cart->setColor(Vector(1.0, 0.5, 0.0), 0, 1, 1, false);
  cart->notifySubscribers();
  printCart("during", cart);
  std::cout << "  notifications queued: " << queued(analysis) << "\n";
  KelObserverList::apply_changes(observers);

  {
    const KelTransaction transaction;
    KelNotificationList::apply_changes(analysis);
  }
  printCart("after", cart);
  std::cout << "  notifications queued: " << queued(analysis) << "\n";
  std::cout << "  the undo's own bits:\n";
  KelObserverList::apply_changes(observers);

  KelNotificationList::destroy(analysis);
  std::cout << "  analytic mode: " << cell->getAnalyticMode() << "\n";
  KelObserverList::destroy(observers);
  KelBasicBody3D::destroy(cart);
}
