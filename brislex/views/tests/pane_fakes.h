/*
 * Stands in for the tree and list widgets so that the data panes can run without windows. The
 * controllers call in through the port interfaces, and the fakes store the result in public fields
 * that tests read or change. Nothing is reported back: setting the caret or the selection here
 * does not call the controller, so a test must make that call itself. An edit stays open until a
 * test resets the editing field.
 */
#pragma once
// Recording fakes of the panes' widgets: each keeps what the controller
// showed (the tree's items, the list's rows) and the calls it received.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "brislex/recording/tests/form_fakes.h"
#include "brislex/views/data_panes.h"

namespace brislex::testing {

class FakeTree : public DirTreePort {
  public:
    struct Node {
        TreeItem parent = 0;
        std::vector<TreeItem> children;
        std::string label;
        int image = 0, selectedImage = 0;
        bool expanded = false;
    };
    // A parent of 0 means a top-level item, which is appended whatever index says. Below a parent
    // the index must lie within the children, and the check returns before an insert past the end.
    void InsertItem(TreeItem parent, TreeItem item, size_t index, const std::string& label, int image,
                    int selectedImage) override {
        Node n;
        n.parent = parent;
        n.label = label;
        n.image = image;
        n.selectedImage = selectedImage;
        nodes[item] = n;
        if (parent) {
            auto& c = nodes[parent].children;
            ASSERT_LE(index, c.size());
            c.insert(c.begin() + long(index), item);
        } else {
            tops.push_back(item);
        }
    }
    void DeleteItem(TreeItem item) override {
        auto it = nodes.find(item);
        ASSERT_NE(it, nodes.end()) << "no item " << item;
        // Goes through a copy, because deleting a child takes it out of the very list being
        // walked.
        for (TreeItem c : std::vector<TreeItem>(it->second.children)) DeleteItem(c);
        const TreeItem parent = nodes[item].parent;
        if (parent) std::erase(nodes[parent].children, item);
        std::erase(tops, item);
        nodes.erase(item);
        if (caret == item) caret = 0;
    }
    void SetItem(TreeItem item, const std::string& label, int image, int selectedImage) override {
        ASSERT_TRUE(nodes.count(item));
        nodes[item].label = label;
        nodes[item].image = image;
        nodes[item].selectedImage = selectedImage;
    }
    void ExpandItem(TreeItem item) override { nodes[item].expanded = true; }
    void SetCaret(TreeItem item) override { caret = item; }
    void EditLabel(TreeItem item) override { editing = item; }
    bool IsEditingLabel() override { return editing != 0; }
    void DeleteEditSelection() override { ++editDeletes; }
    void ShowContextMenu(int menu) override { menus.push_back(menu); }
    // Holds one cut item at a time. Turning the look off counts just for the item that has it:
    // after on for 3 and on for 5, off for 3 leaves 5 marked.
    void SetCutLook(TreeItem item, bool on) override { cut = on ? item : (cut == item ? 0 : cut); }

    // The labels of the tree, one line per item, indented by level.
    std::string Outline() const {
        std::string out;
        for (TreeItem t : tops) outline(t, 0, out);
        return out;
    }
    // With equal labels the lowest item number wins, as the map is walked in key order; 0 means
    // not found.
    TreeItem Find(const std::string& label) const {
        for (const auto& [id, n] : nodes)
            if (n.label == label) return id;
        return 0;
    }

    std::map<TreeItem, Node> nodes;
    std::vector<TreeItem> tops;
    TreeItem caret = 0;
    TreeItem editing = 0;
    int editDeletes = 0;
    TreeItem cut = 0;
    std::vector<int> menus;

  private:
    // Writes two spaces per level, the label, and a plus for an expanded item, then the children
    // one level deeper.
    void outline(TreeItem item, int level, std::string& out) const {
        const Node& n = nodes.at(item);
        out += std::string(size_t(level) * 2, ' ') + n.label + (n.expanded ? " +" : "") + "\n";
        for (TreeItem c : n.children) outline(c, level + 1, out);
    }
};

class FakeList : public FileListPort {
  public:
    void SetRows(const std::vector<FileRow>& r) override {
        rows = r;
        // New rows drop the old selection, so the flags match the row count until the next
        // SetSelected.
        selected.assign(r.size(), false);
        ++fills;
    }
    void SetSelected(const std::vector<bool>& s) override { selected = s; }
    void EditLabel(size_t row) override { editing = int(row); }
    bool IsEditingLabel() override { return editing >= 0; }
    void DeleteEditSelection() override { ++editDeletes; }
    void Focus() override { ++focuses; }
    void ShowContextMenu(int menu) override { menus.push_back(menu); }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const FileRow& r : rows) out.push_back(r.texts[0]);
        return out;
    }
    std::vector<FileRow> rows;
    std::vector<bool> selected;
    // -1 means no edit, since 0 is a valid row.
    int editing = -1;
    int editDeletes = 0, focuses = 0, fills = 0;
    std::vector<int> menus;
};

}  // namespace brislex::testing
