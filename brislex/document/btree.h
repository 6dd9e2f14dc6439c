#pragma once
// CBTree: the index that hands the data writers their nodes in node-number
// order. A red-black search tree of (node number, file node) pairs built by
// top-down insertion under a head node (key -1, right link = the root),
// with one shared sentinel whose links point to itself. Equal keys go to
// the right, so FillList gives them in insertion order. The tree owns its
// tree nodes, never the file nodes.
#include <cstdint>

#include "disclibs/quillan/quillan.h"
#include "platform/archive/archive.h"

namespace brislex {

class CBTree : public platform::archive::CObject {
  public:
    static const platform::archive::CRuntimeClass classCBTree;

    // One tree node.
    struct Node {
        int32_t key = 0;
        CFileNode* value = nullptr;
        bool red = false;
        Node* left = nullptr;
        Node* right = nullptr;
    };

    CBTree();
    ~CBTree() override;
    CBTree(const CBTree&) = delete;
    CBTree& operator=(const CBTree&) = delete;
    const platform::archive::CRuntimeClass* GetRuntimeClass() const override { return &classCBTree; }
    // The index is never stored.
    void Serialize(platform::archive::CArchive& ar) override;

    void Insert(int32_t key, CFileNode* node);
    // Appends every file node in ascending key order.
    void FillList(platform::archive::CObList* list) const;
    // Frees every tree node; the tree is empty after.
    void RemoveAll();

    // For checks of the tree's shape: the root (the sentinel when empty)
    // and the sentinel.
    const Node* Root() const { return head_->right; }
    const Node* Sentinel() const { return nil_; }
    // Tree nodes held now.
    uint64_t Count() const { return count_; }

  private:
    Node* rotate(int32_t key, Node* above);
    void split(int32_t key);
    void fill(const Node* node, platform::archive::CObList* list) const;
    void freeSubtree(Node* node);

    Node* nil_;
    Node* head_;
    // The walk's places, kept between insert and split.
    Node* x_ = nullptr;
    Node* p_ = nullptr;
    Node* g_ = nullptr;
    Node* gg_ = nullptr;
    uint64_t count_ = 0;
};

}  // namespace brislex
