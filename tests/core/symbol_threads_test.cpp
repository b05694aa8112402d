// The symbol table from several threads at once: lookups through tables of their own on one
// shared entity tree make and find temporary symbols under the entities' locks.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "KelBasicEntity.h"
#include "KelSymbol.h"
#include "KelWDMSymbolTable.h"

namespace {

using EntityHandle = KelSharedHandle<KelBasicEntity>;

TEST(SymbolTableThreads, TablesOnOneTreeMakeAndFindTheirOwnSymbols) {
  EntityHandle root = KelBasicEntity::create(L"root");
  EntityHandle arm = KelBasicEntity::create(L"arm");
  root->addLogicalChild(arm);
  constexpr int Threads = 4;
  constexpr int Rounds = 50;
  std::vector<std::thread> threads;
  std::vector<double> last(Threads, -1.0);
  for (int t = 0; t < Threads; ++t) {
    threads.emplace_back([&, t] {
      KelWDMSymbolTable table(root);
      const std::wstring name = L"arm.speed" + std::to_wstring(t);
      for (int round = 0; round < Rounds; ++round) {
        KelSymbol<double> symbol = table.getRealSymbol(name, L'/', L'.');
        symbol.setValue(symbol.getValue() + 1.0);
      }
      last[t] = table.getRealSymbol(name, L'/', L'.').getValue();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < Threads; ++t) {
    EXPECT_EQ(last[t], double(Rounds));
    EXPECT_NE(arm->getSymbol(L"speed" + std::to_wstring(t)), nullptr);
  }
  EXPECT_EQ(root->getSymbol(L"speed0"), nullptr);
  KelBasicEntity::destroy(root);
}

}  // namespace
