#include "brislex/document/btree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace brislex {
namespace {

// Checks the red-black rules below `node`: no red node with a red child,
// keys in search order (rotations may bring an equal key to either side;
// FillList's order shows whether equal keys kept theirs), and the same number of
// black nodes on every path. Returns the black height, -1 on a fault.
int blackHeight(const CBTree& tree, const CBTree::Node* node, int64_t low, int64_t high) {
    if (node == tree.Sentinel()) return 1;
    if (node->key < low || node->key > high) return -1;
    if (node->red && (node->left->red || node->right->red)) return -1;
    const int left = blackHeight(tree, node->left, low, node->key);
    const int right = blackHeight(tree, node->right, node->key, high);
    if (left < 0 || right < 0 || left != right) return -1;
    return left + (node->red ? 0 : 1);
}

uint64_t countNodes(const CBTree& tree, const CBTree::Node* node) {
    if (node == tree.Sentinel()) return 0;
    return 1 + countNodes(tree, node->left) + countNodes(tree, node->right);
}

TEST(NodeTree, RandomKeysWithDuplicatesComeOutInKeyOrderAndEqualKeysInInsertionOrder) {
    std::mt19937 random(82);
    std::uniform_int_distribution<int32_t> keys(0, 300);
    CBTree tree;
    std::vector<std::unique_ptr<CFileNode>> nodes;
    std::vector<std::pair<int32_t, CFileNode*>> expected;
    for (int i = 0; i < 2000; ++i) {
        nodes.push_back(std::make_unique<CFileNode>());
        const int32_t key = keys(random);
        tree.Insert(key, nodes.back().get());
        expected.emplace_back(key, nodes.back().get());
        ASSERT_FALSE(tree.Root()->red) << "after insert " << i;
        ASSERT_GT(blackHeight(tree, tree.Root(), INT32_MIN, INT32_MAX), 0) << "after insert " << i;
    }
    EXPECT_EQ(countNodes(tree, tree.Root()), 2000u);
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    CFileNodeList list;
    tree.FillList(&list);
    ASSERT_EQ(list.GetCount(), expected.size());
    size_t i = 0;
    for (auto* object : list) EXPECT_EQ(object, expected[i++].second) << "position " << i;
}

TEST(NodeTree, AscendingAndDescendingRunsStayBalanced) {
    CFileNode node;
    for (int direction : {1, -1}) {
        CBTree tree;
        for (int32_t i = 0; i < 1024; ++i) {
            tree.Insert(direction > 0 ? i : 1023 - i, &node);
            ASSERT_GT(blackHeight(tree, tree.Root(), INT32_MIN, INT32_MAX), 0);
        }
        // A red-black tree of n nodes is at most 2 log2(n + 1) deep.
        std::function<int(const CBTree::Node*)> depth = [&](const CBTree::Node* n) {
            return n == tree.Sentinel() ? 0 : 1 + std::max(depth(n->left), depth(n->right));
        };
        EXPECT_LE(depth(tree.Root()), 20);
    }
}

TEST(NodeTree, RemoveAllFreesTheTreeAndLeavesItUsable) {
    CFileNode a, b;
    CBTree tree;
    for (int32_t i = 0; i < 100; ++i) tree.Insert(i % 7, &a);
    tree.RemoveAll();
    EXPECT_EQ(tree.Count(), 0u);
    EXPECT_EQ(tree.Root(), tree.Sentinel());
    CFileNodeList empty;
    tree.FillList(&empty);
    EXPECT_TRUE(empty.IsEmpty());
    tree.Insert(5, &b);
    tree.Insert(-3, &a);
    CFileNodeList list;
    tree.FillList(&list);
    ASSERT_EQ(list.GetCount(), 2u);
    EXPECT_EQ(list.GetHead(), &a);
    EXPECT_EQ(list.GetTail(), &b);
}

}  // namespace
}  // namespace brislex
