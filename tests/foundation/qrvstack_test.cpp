#include "foundation/qrvstack.h"

#include <gtest/gtest.h>

#include <vector>

namespace qrv {
namespace {

struct TItem {
  TItem(int AValue, std::vector<int>& AFreed) : Value(AValue), Freed(AFreed) {}
  ~TItem() { Freed.push_back(Value); }
  int Value;
  std::vector<int>& Freed;
};

TEST(ObjectStackTest, GrowsInStepsOfEightAndPopsInReverseOrder) {
  std::vector<int> Freed;
  TQRVObjectStack<TItem> Stack;
  EXPECT_EQ(Stack.Capacity(), 0);
  EXPECT_EQ(Stack.Pop(), nullptr);
  EXPECT_EQ(Stack.Peek(), nullptr);
  for (int I = 1; I <= 9; ++I) {
    Stack.Push(std::make_unique<TItem>(I, Freed));
    EXPECT_EQ(Stack.Capacity(), I <= 8 ? 8 : 16) << I;
    EXPECT_EQ(Stack.Peek()->Value, I);
  }
  EXPECT_EQ(Stack.Count(), 9);
  for (int I = 9; I >= 1; --I) {
    auto Top = Stack.Pop();
    ASSERT_NE(Top, nullptr);
    EXPECT_EQ(Top->Value, I);
  }
  EXPECT_EQ(Stack.Pop(), nullptr);
  EXPECT_EQ(Stack.Count(), 0);
  EXPECT_EQ(Stack.Capacity(), 16);  // the array never shrinks
  EXPECT_EQ(Freed, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));  // popped objects belong to the caller
}

TEST(ObjectStackTest, DestroyingFreesWhatIsLeftFromTheTopDown) {
  std::vector<int> Freed;
  {
    TQRVObjectStack<TItem> Stack;
    for (int I = 1; I <= 4; ++I) Stack.Push(std::make_unique<TItem>(I, Freed));
    Stack.Pop();
    EXPECT_EQ(Freed, std::vector<int>{4});
  }
  EXPECT_EQ(Freed, (std::vector<int>{4, 3, 2, 1}));
}

}  // namespace
}  // namespace qrv
