/*
 * Keeps a red-black tree balanced while keys are added and lists its values in key order. Insert
 * walks down from the head; split recolours full nodes on the way and calls rotate where two red
 * links meet. The walk's places x_, p_, g_ and gg_ mean something only during one Insert, so
 * insertions must not overlap.
 */
#include "brislex/document/btree.h"

#include "brislex/document/ui_ports.h"

namespace brislex {

const platform::archive::CRuntimeClass CBTree::classCBTree{"CBTree", 1, nullptr};

CBTree::CBTree() : nil_(new Node), head_(new Node) {
    // Insert looks at the children's colours even when it has just stepped onto the sentinel, so
    // these links must not be null.
    nil_->left = nil_->right = nil_;
    head_->key = -1;
    head_->left = head_->right = nil_;
}

CBTree::~CBTree() {
    freeSubtree(head_->right);
    delete head_;
    delete nil_;
}

void CBTree::Serialize(platform::archive::CArchive&) {}

namespace {
// The head takes every key into its right link; elsewhere equal keys go
// right as well.
bool goesLeft(int32_t key, const CBTree::Node* node, const CBTree::Node* head) {
    return node != head && key < node->key;
}
}  // namespace

CBTree::Node* CBTree::rotate(int32_t key, Node* above) {
    Node* child = goesLeft(key, above, head_) ? above->left : above->right;
    Node* grandchild;
    if (goesLeft(key, child, head_)) {
        grandchild = child->left;
        child->left = grandchild->right;
        grandchild->right = child;
    } else {
        grandchild = child->right;
        child->right = grandchild->left;
        grandchild->left = child;
    }
    if (goesLeft(key, above, head_))
        above->left = grandchild;
    else
        above->right = grandchild;
    return grandchild;
}

void CBTree::split(int32_t key) {
    x_->red = true;
    x_->left->red = false;
    x_->right->red = false;
    if (p_->red) {
        g_->red = true;
        // A bent path needs two rotations. With 10 above 5 and 7 arriving, the first lifts 7 over
        // 5 and the second lifts it over 10, leaving 7 on top with 5 and 10 below.
        if (goesLeft(key, g_, head_) != goesLeft(key, p_, head_)) p_ = rotate(key, g_);
        x_ = rotate(key, gg_);
        x_->red = false;
    }
    nil_->red = false;
}

void CBTree::Insert(int32_t key, CFileNode* node) {
    x_ = p_ = g_ = gg_ = head_;
    while (x_ != nil_) {
        gg_ = g_;
        g_ = p_;
        p_ = x_;
        x_ = goesLeft(key, x_, head_) ? x_->left : x_->right;
        if (x_->left->red && x_->right->red) split(key);
    }
    x_ = new Node{key, node, true, nil_, nil_};
    ++count_;
    if (goesLeft(key, p_, head_))
        p_->left = x_;
    else
        p_->right = x_;
    split(key);
    // split may have painted the root red; the next walk relies on a black one.
    head_->right->red = false;
    head_->red = false;
}

void CBTree::fill(const Node* node, platform::archive::CObList* list) const {
    while (node != nil_) {
        fill(node->left, list);
        list->AddTail(node->value);
        node = node->right;
    }
}

void CBTree::FillList(platform::archive::CObList* list) const {
    if (list) fill(head_->right, list);
}

void CBTree::freeSubtree(Node* node) {
    if (node == nil_) return;
    freeSubtree(node->left);
    freeSubtree(node->right);
    delete node;
}

void CBTree::RemoveAll() {
    WaitCursor wait(CurrentPorts().ui);
    freeSubtree(head_->right);
    head_->right = nil_;
    count_ = 0;
}

}  // namespace brislex
