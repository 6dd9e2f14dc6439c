// The audio track list over an application with the image recorder and a
// virtual reader: rows, sort keys, the summary line, the file checks with
// their questions, play lists, reordering, Delete, Properties, Play,
// Convert and the tracks of a disc.
#include "brislex/views/audio_tracks.h"

#include <gtest/gtest.h>

#include <fstream>

#include "brislex/document/string_table.h"
#include "brislex/document/tests/app_fixture.h"
#include "brislex/views/adding.h"
#include "brislex/views/tests/audio_list_fakes.h"
#include "platform/audio/riff.h"

namespace brislex::testing {
namespace {

namespace fs = std::filesystem;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Plays the user in the properties sheet. Without an edit function it acts as Cancel; with one it
// changes a copy and returns that as OK. The sheets kept in shown are as the list opened them,
// before the edit.
class FakeSheet : public AudioTrackSheetPort {
  public:
    std::optional<AudioTrackSheet> RunAudioTrackSheet(const AudioTrackSheet& sheet) override {
        shown.push_back(sheet);
        if (!edit) return std::nullopt;
        AudioTrackSheet out = sheet;
        edit(out);
        return out;
    }
    std::function<void(AudioTrackSheet&)> edit;
    std::vector<AudioTrackSheet> shown;
};

// Hands out the queued answers in order. An empty queue, or an empty answer in it, counts as
// Cancel, so a test must queue one choice for each dialog it wants confirmed.
class FakeConvertDialog : public ConvertDialogPort {
  public:
    std::optional<ConvertChoice> ChooseConversion(const ConvertRequest& request) override {
        requests.push_back(request);
        if (answers.empty()) return std::nullopt;
        // Copied before the pop, which destroys the element.
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
    std::deque<std::optional<ConvertChoice>> answers;
    std::vector<ConvertRequest> requests;
};

class FakeRunner : public ConversionRunnerPort {
  public:
    bool RunConversion(const ConversionJob& job, CDrive* drive) override {
        jobs.push_back(job);
        drives.push_back(drive);
        // The job is stored before the comparison, so the cancelled job is itself in jobs. With
        // cancelAt at 0 none is cancelled, as the size is at least 1 here.
        return jobs.size() != cancelAt;
    }
    std::vector<ConversionJob> jobs;
    std::vector<CDrive*> drives;
    size_t cancelAt = 0;  // 1-based job that is cancelled
};

// Writes each call as "title letter start length", with "-" where no drive letter was given, so a
// test can compare plain strings.
class FakePlayer : public CdPlayerPort {
  public:
    void PlayDiscTrack(const std::string& title, char letter, uint32_t start, uint32_t length) override {
        played.push_back(title + " " + (letter ? std::string(1, letter) : "-") + " " + std::to_string(start) +
                         " " + std::to_string(length));
    }
    std::vector<std::string> played;
};

// Returns the same paths at each call and keeps the filter it was asked with.
class FakeAddFiles : public AddAudioFilesPort {
  public:
    std::vector<std::string> ChooseAudioFiles(const std::string& filter) override {
        filters.push_back(filter);
        return paths;
    }
    std::vector<std::string> paths;
    std::vector<std::string> filters;
};

// A wave file of `seconds` in `format` (silence).
void writeWave(const fs::path& path, double seconds, platform::audio::PcmWaveFormat format = {}) {
    platform::audio::WaveWriter w;
    ASSERT_TRUE(w.create(path, format));
    // The byte count follows from the format: one second at 192000 bytes per second gives 192000
    // zero bytes. A format with a changed sample rate must therefore carry a matching
    // avgBytesPerSec.
    const std::vector<uint8_t> data(size_t(seconds * format.avgBytesPerSec), 0);
    ASSERT_TRUE(w.write(data.data(), data.size()));
    ASSERT_TRUE(w.finish());
}

// Runs the real list and summary pane in a started application with one reader, with every dialog,
// player and conversion service replaced by a fake.
class AudioTracks : public AppFixture {
  protected:
    void SetUp() override {
        AppFixture::SetUp();
        configureDrives(1, 0);
        ASSERT_TRUE(start());
        doc().InitNewLayout(kLayoutAudio);
        // The services are filled in before the list is built with them. The pane is connected
        // before the first update, so the summary line is already written when a test begins.
        services.sheet = &sheet;
        services.convert = &convert;
        services.conversions = &runner;
        services.player = &player;
        services.addFiles = &addFiles;
        services.playListFolder = dir_ / "playlists";
        fs::create_directories(services.playListFolder);
        list = std::make_unique<CAudioTrackListView>(app(), doc(), widget, services);
        pane.OnCreate(list.get());
        list->OnInitialUpdate();
        files = dir_ / "files";
        fs::create_directories(files);
    }
    void TearDown() override {
        desktop.boxes.verifyAllShown();
        desktop.dialogs.verifyAllShown();
        // The pane was given a plain pointer to the list, so it lets go first; the list in turn
        // goes before the application and document it refers to.
        pane.OnDestroy();
        list.reset();
        AppFixture::TearDown();
    }
    CBrislexDoc& doc() { return *app().Document(); }
    fs::path wave(const std::string& name, double seconds = 1) {
        const fs::path p = files / name;
        writeWave(p, seconds);
        return p;
    }
    // A track of a disc, as the disc's tracks are added.
    CAudioNode* discTrack(const std::string& name, uint32_t sectors, uint8_t type = audiotype::CdaTrack,
                          const char* source = nullptr, uint8_t sourceTrack = 1, uint32_t start = 0) {
        // Adds to the document only: the list's rows do not change until the test calls Refresh or
        // FillList. Sectors run at 75 to the second. The result can be null, which is why the
        // source is set only on a node that exists.
        CAudioNode* n = doc().AddAudioTrack(name.c_str(), nullptr, 7, sourceTrack, start, 0, sectors, 0, type);
        if (n && source) n->m_sourceFileName = source;
        return n;
    }
    // Gives the order of the document's track list, which is not necessarily the sorted order
    // shown in the widget.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (CAudioNode* n : app().Document()->m_audioList.Nodes()) out.push_back(n->GetTrackName());
        return out;
    }
    // Reports a selection the way the widget would, as one flag per row. The rows must be up to
    // date, since the indices are not checked. Unless told otherwise the focus goes to the first
    // selected row, or to -1 when nothing is selected.
    void select(const std::vector<int>& rows, int focused = -1) {
        std::vector<bool> s(list->Rows().size(), false);
        for (int r : rows) s[size_t(r)] = true;
        list->OnSelectionChanged(s);
        list->OnFocusedRow(focused >= 0 ? focused : (rows.empty() ? -1 : rows[0]));
    }

    AudioListServices services;
    FakeAudioList widget;
    FakePane paneWidget;
    CAudioTrackView pane{paneWidget};
    FakeSheet sheet;
    FakeConvertDialog convert;
    FakeRunner runner;
    FakePlayer player;
    FakeAddFiles addFiles;
    std::unique_ptr<CAudioTrackListView> list;
    fs::path files;
};

// --- Rows, sorting, the summary -------------------------------------------------------------

TEST_F(AudioTracks, RowsShowNumberNameTypeLengthAndSource) {
    struct Case {
        uint8_t type;
        const char* source;
        uint32_t sectors;
        std::array<std::string, 4> texts;
        const char* icon;
    };
    // Minutes run on past 99 instead of turning into hours: 7507 seconds show as "125:07". A disc
    // track's source is the drive root with the track number, here the 4 passed to the node below.
    // CD audio takes its icon from ".cda" instead of a file name, and the unknown type 9 is shown
    // as "Raw".
    const Case cases[] = {
        {audiotype::Raw, "/m/a.raw", 75, {"01  t", "Raw", "00:01", "/m/a.raw"}, "/m/a.raw"},
        {audiotype::CdaTrack, nullptr, 150, {"01  t", "CD-DA", "00:02", ""}, ".cda"},
        {audiotype::Wave, "/m/b.wav", 4500, {"01  t", "Wave", "01:00", "/m/b.wav"}, "/m/b.wav"},
        {audiotype::Mp3, "/m/c.mp3", (125 * 60 + 7) * 75, {"01  t", "MP3", "125:07", "/m/c.mp3"}, "/m/c.mp3"},
        {audiotype::DiscTrack, "X:\\", 75, {"01  t", "CD-DA", "00:01", "X:\\ \\(track4\\)"}, ".cda"},
        {audiotype::Wma, "/m/d.wma", 75, {"01  t", "WMA", "00:01", "/m/d.wma"}, "/m/d.wma"},
        {9, "/m/e", 75, {"01  t", "Raw", "00:01", "/m/e"}, "/m/e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        CAudioNode node("t", nullptr, 0, 4, 0, 0, c.sectors, 0, c.type);
        // The number is set by hand, as the node is in no list that would number it; it gives the
        // "01" before the name.
        node.SetNodeNum(1);
        if (c.source) node.m_sourceFileName = c.source;
        const AudioRow row = AudioRowOf(node);
        EXPECT_EQ(row.texts, c.texts);
        EXPECT_EQ(row.iconName, c.icon);
    }
}

TEST_F(AudioTracks, SortKeysOrderTheRows) {
    // Numbers 1-4 in list order; type, length and source vary.
    discTrack("a", 75 * 30, audiotype::Wave, "/m/B.wav");
    discTrack("b", 75 * 10, audiotype::Mp3, "/m/a.mp3");
    discTrack("c", 75 * 30, audiotype::Wave, "/m/c.wav");
    discTrack("d", 75 * 20, audiotype::CdaTrack, "/m/D.cda");
    list->FillList();
    struct Case {
        int key;
        std::vector<std::string> order;
    };
    // Keys come in pairs, one for each direction. 18 compares the sources without regard to case:
    // a.mp3, B.wav, c.wav, D.cda gives b, a, c, d. 22 puts CD-DA before Wave before MP3, so it
    // does not follow the alphabet of the type names. An unknown key such as 99 leaves the order
    // alone.
    const Case cases[] = {
        {18, {"b", "a", "c", "d"}}, {19, {"d", "c", "a", "b"}}, {20, {"a", "b", "c", "d"}},
        {21, {"d", "c", "b", "a"}}, {22, {"d", "a", "c", "b"}}, {23, {"b", "a", "c", "d"}},
        {24, {"b", "d", "a", "c"}}, {25, {"a", "c", "d", "b"}}, {99, {"a", "b", "c", "d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        std::vector<CAudioNode*> nodes = doc().m_audioList.Nodes();
        // The stable sort makes ties visible: a and c have equal type and length and stay in that
        // order under 22 and 23 as well as 24 and 25, so the comparison must return 0 for them in
        // both directions.
        std::stable_sort(nodes.begin(), nodes.end(),
                         [&](CAudioNode* x, CAudioNode* y) { return CompareAudioTracks(x, y, c.key) < 0; });
        std::vector<std::string> got;
        for (CAudioNode* n : nodes) got.push_back(n->GetTrackName());
        EXPECT_EQ(got, c.order);
    }
}

TEST_F(AudioTracks, ColumnClicksTakeTheBaseKeyOrToggleIt) {
    struct Case {
        int key, column, next;
    };
    // The base keys of columns 0 to 3 are 20, 22, 24 and 18. Only a click on the column whose base
    // key is in force gives the reverse key, one higher; from any other key listed here the click
    // gives the base key, so 23 goes back to 22 and 19 on column 0 goes to 20.
    const Case cases[] = {{20, 0, 21}, {21, 0, 20}, {20, 1, 22}, {22, 1, 23}, {23, 1, 22},
                          {20, 2, 24}, {25, 2, 24}, {20, 3, 18}, {18, 3, 19}, {19, 0, 20}};
    for (const Case& c : cases) EXPECT_EQ(AudioSortKeyAfterClick(c.key, c.column), c.next) << c.key << " " << c.column;

    // The list re-sorts at once and keeps the selection on its tracks.
    discTrack("x", 75, audiotype::Wave, "/m/b.wav");
    discTrack("y", 75, audiotype::Wave, "/m/a.wav");
    list->FillList();
    // Selects x, then in row 0. Sorting by source puts a.wav first, so x moves to row 1 and its
    // selection has to move with it.
    select({0});
    list->OnColumnClick(3);
    EXPECT_EQ(list->SortKey(), 18);
    EXPECT_EQ(widget.rows[0].node->GetTrackName(), "y");
    EXPECT_EQ(widget.selected, (std::vector<bool>{false, true}));
    list->OnColumnClick(3);
    EXPECT_EQ(list->SortKey(), 19);
    EXPECT_EQ(widget.rows[0].node->GetTrackName(), "x");
}

TEST_F(AudioTracks, SummaryCountsTracksAndWholePlayTime) {
    // Already there before any track is added, from the first update in SetUp.
    EXPECT_EQ(paneWidget.summary, "Track: 0   Play Time: 00:00");
    for (int i = 0; i < 5; ++i) discTrack("t" + std::to_string(i), 3 * 60 * 75);
    list->Refresh(false);
    EXPECT_EQ(paneWidget.summary, "Track: 5   Play Time: 15:00");
    // The pauses between tracks do not count; frames add up before the
    // division.
    doc().m_audioList.RemoveFreeAll();
    // This track is 104:09 and 40 sectors long, the next one 40 sectors. Together the remainders
    // make 80 sectors, a full second and 5 over, so the sum is 104:10; rounding each track down
    // first would give 104:09.
    discTrack("long", 104 * 60 * 75 + 9 * 75 + 40);
    discTrack("frames", 40);
    list->Refresh(false);
    EXPECT_EQ(paneWidget.summary, "Track: 2   Play Time: 104:10");
}

// --- Adding ---------------------------------------------------------------------------------

TEST_F(AudioTracks, FilesAreCheckedBeforeTheyBecomeTracks) {
    const fs::path cd = wave("cd.wav");
    platform::audio::PcmWaveFormat f48;
    f48.samplesPerSec = 48000;
    // 48000 samples of four bytes each; changed together with the rate, since the length of the
    // file is worked out from it.
    f48.avgBytesPerSec = 192000;
    const fs::path odd = files / "odd.wav";
    writeWave(odd, 1, f48);

    // A CD-format wave is added and the layout grows by its length and pause.
    CAudioNode* n = list->AddAudioFile(cd.string());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetType(), audiotype::Wave);
    // One second of audio is 75 sectors, and the pause adds 150, so the layout grows by 225.
    EXPECT_EQ(doc().m_layoutSize, 75u + 150u);
    EXPECT_TRUE(doc().IsModified());
    ASSERT_EQ(widget.rows.size(), 1u);
    EXPECT_EQ(widget.rows[0].texts[0], "01  cd.wav");
    EXPECT_EQ(desktop.frame.calls.back(), "update info bar");

    // Another format: 145 with WMA support (451 without); Yes adds a raw
    // track, No nothing.
    desktop.boxes.expect(MsgIcon::Question, FormatString(145, {"odd.wav"}), MsgResult::Yes);
    n = list->AddAudioFile(odd.string());
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->GetType(), audiotype::Raw);
    EXPECT_EQ(widget.rows[1].texts[1], "Raw");
    // The same file is asked about with another text once WMA support is off, so this switch has
    // to come after the first question.
    app().m_wmaSupported = 0;
    desktop.boxes.expect(MsgIcon::Question, FormatString(451, {"odd.wav"}), MsgResult::No);
    EXPECT_EQ(list->AddAudioFile(odd.string()), nullptr);

    // A missing path, a folder.
    const std::string missing = (files / "missing.wav").string();
    desktop.boxes.expect(MsgIcon::None, "Failed to find file: " + missing);
    EXPECT_EQ(list->AddAudioFile(missing), nullptr);
    desktop.boxes.expect(MsgIcon::None, files.string() + " is a folder.");
    EXPECT_EQ(list->AddAudioFile(files.string()), nullptr);
    // The CD wave and the raw track; neither the refused file, the missing path nor the folder
    // left a node.
    EXPECT_EQ(doc().m_audioList.GetCount(), 2u);
}

TEST_F(AudioTracks, AHundredthTrackIsRefusedAndTheNextFileToo) {
    // Fills the list to 99, the highest track number of an audio CD, directly through the
    // document, so no wave files are needed.
    for (int i = 0; i < 99; ++i) ASSERT_NE(discTrack("t", 75), nullptr);
    const fs::path cd = wave("cd.wav");
    addFiles.paths = {cd.string(), cd.string()};
    // Each refused file shows two boxes, and the refusal does not end the batch, so the pair comes
    // once for each of the two paths.
    for (int i = 0; i < 2; ++i) {
        desktop.boxes.expect(MsgIcon::None, LoadString(234));
        desktop.boxes.expect(MsgIcon::None, LoadString(149));
    }
    list->OnAddItems();
    EXPECT_EQ(addFiles.filters, std::vector<std::string>{LoadString(221)});
    EXPECT_EQ(doc().m_audioList.GetCount(), 99u);
}

TEST_F(AudioTracks, DropsRefuseTheLayoutItselfAndAddTheRest) {
    const fs::path cd = wave("cd.wav");
    // This file is never created. The expected box is the one for the layout itself and not the
    // one for a missing file, so the comparison with the document's path has to come first.
    doc().SetPathName(files / "mine.brl");
    desktop.boxes.expect(MsgIcon::None, FormatString(148, {(files / "mine.brl").string()}));
    list->AddDroppedFiles({(files / "mine.brl").string(), cd.string()});
    EXPECT_EQ(names(), std::vector<std::string>{"cd.wav"});

    // The Explorer's rows: files as they are, ".cda" rows through the CD
    // track port (a Cancel there ends the drop).
    struct Replace : CdTrackDropPort {
        // Gives one wave for each ".cda" row, as the caller puts the answers back in the places of
        // those rows.
        std::optional<std::vector<std::string>> TracksToAdd(const std::vector<std::string>& cda) override {
            asked = cda;
            if (cancel) return std::nullopt;
            return std::vector<std::string>(cda.size(), wave);
        }
        std::vector<std::string> asked;
        std::string wave;
        bool cancel = false;
    } tracks;
    tracks.wave = wave("extracted.wav").string();
    services.cdTracks = &tracks;
    // The list received its services when it was built, so the extended set is handed to it again.
    list->SetServices(services);
    list->DropExplorerRows({"Q:\\Track01.cda", cd.string(), "Q:\\Track02.cda"});
    EXPECT_EQ(tracks.asked, (std::vector<std::string>{"Q:\\Track01.cda", "Q:\\Track02.cda"}));
    // The order of the drop is kept: the waves stand where the ".cda" rows were, with cd.wav
    // between them. The first cd.wav is from the drop above.
    EXPECT_EQ(names(), (std::vector<std::string>{"cd.wav", "extracted.wav", "cd.wav", "extracted.wav"}));
    tracks.cancel = true;
    // cd.wav comes before the ".cda" row and still is not added, so the tracks have to be asked
    // for before anything enters the list.
    list->DropExplorerRows({cd.string(), "Q:\\Track01.cda"});
    EXPECT_EQ(doc().m_audioList.GetCount(), 4u);
}

// Describes a small folder tree, the play list to import from it and what should come out: the
// tracks in order and the number of failed attempts.
struct PlaylistCase {
    const char* name;
    // Files of the case: path under the case folder -> content ("" a wave).
    std::vector<std::pair<std::string, std::string>> files;
    const char* list;   // the play list imported
    const char* cwd;    // the current folder, under the case folder
    std::vector<std::string> tracks;
    int missingBoxes;   // "Failed to find file" boxes shown
};

class Playlists : public AudioTracks, public ::testing::WithParamInterface<PlaylistCase> {};

TEST_P(Playlists, AddTheirEntries) {
    const PlaylistCase& c = GetParam();
    const fs::path root = dir_ / "case";
    // APATH, BPATH, INNER and SELF stand for absolute paths of the case.
    auto absolute = [&](std::string text) {
        // Replaces each word until none is left, so the path of the case folder must not contain
        // any of the four words itself, or the loop would not end.
        for (const auto& [token, name] : {std::pair{"APATH", "a.wav"}, std::pair{"BPATH", "b.wav"},
                                          std::pair{"INNER", "inner.m3u"}, std::pair{"SELF", "self.m3u"}})
            for (size_t at; (at = text.find(token)) != std::string::npos;)
                text.replace(at, std::string(token).size(), (root / name).string());
        return text;
    };
    for (const auto& [path, content] : c.files) {
        fs::create_directories((root / path).parent_path());
        // Empty content means a wave of one second, so a case cannot ask for an empty play list.
        if (content.empty())
            writeWave(root / path, 1);
        else
            std::ofstream(root / path) << absolute(content);
    }
    fs::create_directories(root / c.cwd);
    // The current folder belongs to the whole process and decides how relative lines resolve. It
    // is put back right after the import so that later tests are not affected.
    const fs::path before = fs::current_path();
    fs::current_path(root / c.cwd);
    // Each failed attempt shows its own message.
    auto counting = std::make_unique<platform::ports::RecordingMessageBoxes>();
    Ports ports = CurrentPorts();
    ports.messageBoxes = counting.get();
    {
        PortsGuard guard(ports);
        (void)list->AddAudioFile((root / c.list).string());
    }
    fs::current_path(before);
    EXPECT_EQ(names(), c.tracks);
    int missing = 0;
    for (const auto& box : counting->shown()) missing += box.text.rfind("Failed to find file", 0) == 0;
    EXPECT_EQ(missing, c.missingBoxes);
    // The total equals the number of "Failed to find file" boxes, so no other message may have
    // appeared.
    EXPECT_EQ(counting->shown().size(), size_t(c.missingBoxes));
}

// In the extended case the current folder is the case folder. near.wav fails there and is found
// beside the list, one box; top.wav fails there and beside the list and is found one folder up,
// two boxes, three in all. The plain list stops after the current folder, so b.wav beside it is
// not found and costs one box.
INSTANTIATE_TEST_SUITE_P(
    AudioTracks, Playlists,
    ::testing::Values(
        // Plain lists resolve relative lines against the current folder only.
        PlaylistCase{"PlainRelativeToTheCurrentFolder",
                     {{"cwd/a.wav", ""}, {"lists/b.wav", ""}, {"lists/p.m3u", "a.wav\nb.wav\n"}},
                     "lists/p.m3u", "cwd", {"a.wav"}, 1},
        // Extended lists also try the list's folder and each folder above.
        PlaylistCase{"ExtendedRelativeToTheListAndItsParents",
                     {{"music/top.wav", ""}, {"music/lists/near.wav", ""},
                      {"music/lists/p.m3u", "#EXTM3U\n#EXTINF:1,x\nnear.wav\ntop.wav\n"}},
                     "music/lists/p.m3u", "", {"near.wav", "top.wav"}, 3},
        PlaylistCase{"NestedListsAreImported",
                     {{"a.wav", ""}, {"b.wav", ""}, {"inner.m3u", "BPATH\n"}, {"outer.m3u", "APATH\nINNER\n"}},
                     "outer.m3u", "", {"a.wav", "b.wav"}, 0},
        PlaylistCase{"BlankAndCommentLinesNameNoFile",
                     {{"a.wav", ""}, {"p.m3u", "\n   \n# a comment\nAPATH\n\n"}}, "p.m3u", "", {"a.wav"}, 0},
        PlaylistCase{"AListIncludingItselfIsReadOnce",
                     {{"a.wav", ""}, {"self.m3u", "APATH\nSELF\n"}}, "self.m3u", "", {"a.wav"}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Editing ---------------------------------------------------------------------------------

TEST_F(AudioTracks, ReorderingMovesTheSelectionNextToTheDropRow) {
    struct Case {
        std::vector<int> selected;
        int drop;
        bool upperHalf;
        std::vector<std::string> order;
    };
    // The half of the row decides the side: row 0 dropped on the lower half of row 2 lands behind
    // c, rows 2 and 3 on the upper half of row 0 land before a. Rows 1 and 3 need not be
    // neighbours; they arrive together and in their old order.
    const Case cases[] = {
        {{0}, 2, false, {"b", "c", "a", "d"}},
        {{2, 3}, 0, true, {"c", "d", "a", "b"}},
        {{1, 3}, 2, true, {"a", "b", "d", "c"}},
        {{1, 2}, 2, true, {"a", "b", "c", "d"}},  // onto a selected row: nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop);
        doc().m_audioList.RemoveFreeAll();
        for (const char* n : {"a", "b", "c", "d"}) discTrack(n, 75);
        list->Refresh(false);
        // Cleared after the tracks are added, so that the flag afterwards tells only whether the
        // drop changed something.
        doc().SetModifiedFlag(false);
        select(c.selected);
        ASSERT_TRUE(list->OnBeginDrag(c.selected[0], 3, 3));
        // Rows are 20 apart. Row 2 starts at 40, so the pointer at 42 is in its upper half and at
        // 58 in its lower half.
        const RowBox box{0, 20 * c.drop, 200, 20};
        list->OnDragMove(RowUnderPointer{c.drop, list->Selection()[size_t(c.drop)], box,
                                         box.top + (c.upperHalf ? 2 : 18)});
        const bool moved = list->OnDragDrop();
        EXPECT_EQ(names(), c.order);
        // The return value and the modified flag have to agree; for the drop on a selected row
        // both are false.
        EXPECT_EQ(moved, doc().IsModified());
        EXPECT_EQ(widget.rows[0].texts[0], "01  " + c.order[0]);
        // The drag state must also end when the drop moves nothing.
        EXPECT_FALSE(TrackListDragging());
    }
}

TEST_F(AudioTracks, DeleteAsksPerTrackUntilYesToAllOrCancel) {
    for (const char* n : {"a", "b", "c", "d"}) discTrack(n, 75);
    list->Refresh(false);
    auto answer = [](int button) {
        // The button is captured by value, because this handler runs after the function that made
        // it has returned.
        return [button](DialogController& d, FakeDialogView& v) {
            EXPECT_EQ(v.caption(), "Confirm Track Delete");
            d.onCommand(button, 0);
            // Closes the dialog when the controller did not do so on the command itself; otherwise
            // it would be ended twice.
            if (!v.ended) v.endDialog(button);
        };
    };
    // No keeps "a", Yes to All deletes "b" and "c" without asking again.
    select({0, 1, 2});
    desktop.dialogs.expect(IDD_CONFIRM_FILE_DELETE, answer(int(kAnswerNo)));
    desktop.dialogs.expect(IDD_CONFIRM_FILE_DELETE, answer(int(kAnswerYesToAll)));
    list->OnDelete();
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "d"}));
    // Two tracks are left, each 75 sectors and a pause of 150, so 450 in all: deleting gives back
    // the pause too.
    EXPECT_EQ(doc().m_layoutSize, 2u * (75 + 150));
    // Cancel stops at once.
    select({0, 1});
    desktop.dialogs.expect(IDD_CONFIRM_FILE_DELETE, answer(IDCANCEL));
    list->OnDelete();
    // Neither of the two selected tracks is gone, and no second dialog is scripted after the
    // Cancel.
    EXPECT_EQ(names(), (std::vector<std::string>{"a", "d"}));
}

TEST_F(AudioTracks, LiveAudioRestrictsTheCommands) {
    discTrack("a", 75, audiotype::Wave, "/m/a.wav");
    list->Refresh(false);
    select({0});
    EXPECT_TRUE(list->IsCommandEnabled(ID_DELETE));
    EXPECT_TRUE(list->IsCommandEnabled(ID_PROPERTIES));
    EXPECT_TRUE(list->IsCommandEnabled(ID_CONVERT_AUDIO));
    EXPECT_TRUE(list->IsCommandEnabled(ID_TRACK_FILTER));
    // Changed on the open list: the commands are judged by the layout type at the moment they are
    // asked for, not by the type the list was created under.
    doc().m_layoutType = kLayoutLiveAudio;
    EXPECT_FALSE(list->IsCommandEnabled(ID_PROPERTIES));
    EXPECT_FALSE(list->IsCommandEnabled(ID_CONVERT_AUDIO));
    EXPECT_TRUE(list->IsCommandEnabled(ID_TRACK_PLAY));
    EXPECT_FALSE(list->AcceptsShellDrops());
    EXPECT_FALSE(list->OnBeginDrag(0, 0, 0));
    // Delete only with the image recorder current.
    ASSERT_NE(app().m_currentWriter, nullptr);
    EXPECT_TRUE(list->IsCommandEnabled(ID_DELETE));
    CDriveEx* image = app().m_currentWriter;
    app().m_currentWriter = nullptr;
    EXPECT_FALSE(list->IsCommandEnabled(ID_DELETE));
    // The recorder is put back before the test goes on, since the application was started with it.
    app().m_currentWriter = image;
    list->OnDoubleClick();
    // A double click must not get round the disabled Properties command.
    EXPECT_TRUE(sheet.shown.empty());
}

TEST_F(AudioTracks, PropertiesRenameRenumberAndKeepCdText) {
    for (const char* n : {"a", "b", "c"}) discTrack(n, 75);
    // The last byte is not valid UTF-8 by itself. It has to pass through the sheet and back
    // unchanged, so CD-Text must not be converted on the way.
    doc().m_audioList.Nodes()[0]->m_cdTextPerformer = "Band \xE9";
    list->Refresh(false);
    doc().SetModifiedFlag(false);
    select({0});
    // Changes name, position and performer in one go. The track moves from first to third, so the
    // checks below look for it at index 2, and b and c move up.
    sheet.edit = [](AudioTrackSheet& s) {
        s.name = "first";
        s.number = 3;
        s.cdText[2] = "Other \xE9";
    };
    list->OnProperties();
    ASSERT_EQ(sheet.shown.size(), 1u);
    EXPECT_EQ(sheet.shown[0].caption, "Track Properties");
    EXPECT_EQ(sheet.shown[0].name, "a");
    EXPECT_EQ(sheet.shown[0].number, 1);
    EXPECT_TRUE(sheet.shown[0].cdTextPage);
    EXPECT_EQ(sheet.shown[0].cdText[2], "Band \xE9");
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "first"}));
    EXPECT_EQ(doc().m_audioList.Nodes()[2]->m_cdTextPerformer, "Other \xE9");
    EXPECT_EQ(doc().m_audioList.Nodes()[2]->GetNodeNum(), 3);
    EXPECT_TRUE(doc().IsModified());

    // Two rows: the summed length only (a Mixed-Mode sheet has no CD-Text).
    doc().m_audioList.RemoveFreeAll();
    // 3600 and 61 seconds make 3661, shown as 01:01:01; unlike in the rows and the summary, hours
    // are split off here.
    discTrack("x", 75 * 3600);
    discTrack("y", 75 * 61);
    list->Refresh(false);
    select({0, 1});
    desktop.boxes.expect(MsgIcon::Information, "2 tracks\nTotal length: 01:01:01 (hh:mm:ss)");
    list->OnProperties();
    EXPECT_EQ(sheet.shown.size(), 1u);
    doc().m_layoutType = kLayoutMixedMode;
    select({0});
    // Without an edit the fake sheet is cancelled, which is enough to see which pages the filter
    // command asks for.
    sheet.edit = nullptr;
    list->OnFilter();
    EXPECT_FALSE(sheet.shown.back().cdTextPage);
    EXPECT_TRUE(sheet.shown.back().filterPage);
    // The open state must be gone again once the sheet has closed, on Cancel too.
    EXPECT_FALSE(list->FilterPageOpen());
}

TEST_F(AudioTracks, MoveTrackToRefusesPositionsOutsideTheList) {
    for (const char* n : {"a", "b", "c"}) discTrack(n, 75);
    CAudioNode* a = doc().m_audioList.Nodes()[0];
    // Positions count from 1, so with three tracks 0 and 4 are both outside. A node that is not in
    // the list is refused in the same way with -1, while a move returns 0.
    EXPECT_EQ(list->MoveTrackTo(a, 0), -1);
    EXPECT_EQ(list->MoveTrackTo(a, 4), -1);
    CAudioNode stranger;
    EXPECT_EQ(list->MoveTrackTo(&stranger, 1), -1);
    // The number is the place the track has after the move: a goes to 2 and stands between b and
    // c.
    EXPECT_EQ(list->MoveTrackTo(a, 2), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(list->MoveTrackTo(a, 3), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "c", "a"}));
}

// --- Play, Convert, the tracks of a disc ------------------------------------------------------

TEST_F(AudioTracks, PlayHandsFilesToThePlayerAndDiscTracksToTheCdPlayer) {
    discTrack("w", 75, audiotype::Wave, "/m/a.wav");
    discTrack("m", 75, audiotype::Mp3, "/m/b.mp3");
    discTrack("Track 03", 300, audiotype::CdaTrack, nullptr, 3, 1000);
    discTrack("d", 450, audiotype::DiscTrack, "Q:\\", 5, 2000);
    discTrack("r", 75, audiotype::Raw, "/m/c.raw");
    list->Refresh(false);

    // Two files go out together: one play list holding both paths in list order, and one call to
    // open it.
    select({0, 1});
    list->OnPlay();
    ASSERT_EQ(desktop.opener.opened.size(), 1u);
    std::ifstream in(services.playListFolder / "playtrks.m3u");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "/m/a.wav\n/m/b.mp3\n");

    select({2});
    list->OnPlay();
    select({3});
    list->OnPlay();
    // The first title is given with "-", as that track has no source and so no drive letter. The
    // second is "Track 04" although the track is called "d" and was number 5 on its disc: the
    // title follows its place in the list.
    EXPECT_EQ(player.played, (std::vector<std::string>{"Track 03 - 1000 300", "Track 04 Q 2000 450"}));

    select({4});
    EXPECT_FALSE(list->IsCommandEnabled(ID_TRACK_PLAY));
    desktop.boxes.expect(MsgIcon::None, LoadString(152));
    // Called although the command is disabled, to show that OnPlay refuses a raw track by itself:
    // message 152 appears and nothing more is opened.
    list->OnPlay();
    EXPECT_EQ(desktop.opener.opened.size(), 1u);
}

TEST_F(AudioTracks, ConvertRecordsOneJobPerChosenTarget) {
    discTrack("w", 75, audiotype::Wave, "/m/song.wav");
    ASSERT_FALSE(app().m_readers.empty());
    // Taken from the reader the application found, so that the source of the disc track leads back
    // to that drive; the runner must receive this same reader.
    const char letter = app().m_readers[0]->DriveLetter();
    const std::string root = std::string(1, letter) + ":\\";
    discTrack("Disc track", 450, audiotype::DiscTrack, root.c_str(), 1, 0);
    discTrack("w2", 75, audiotype::Wave, "/m/two.wav");
    list->Refresh(false);
    select({0, 1, 2});
    convert.answers = {ConvertChoice{"/out/song.mp3", audiotype::Mp3, 192, 3},
                       ConvertChoice{"/out/disc.wav", audiotype::Wave, 0, 9},
                       ConvertChoice{"/out/two.mp3", audiotype::Mp3, 128, 1}};
    // Cancels the second of three jobs. The three requests checked below show that the targets are
    // all chosen before the first conversion starts.
    runner.cancelAt = 2;
    list->OnConvert();

    ASSERT_EQ(convert.requests.size(), 3u);
    // The wave file gets two of the three filter strings and "wma" as the default extension; the
    // disc track gets all three and "wav".
    EXPECT_EQ(convert.requests[0].defaultExtension, "wma");
    EXPECT_EQ(convert.requests[0].filter, LoadString(468) + LoadString(469) + "|");
    EXPECT_EQ(convert.requests[0].proposedName, "song");
    EXPECT_EQ(convert.requests[1].defaultExtension, "wav");
    EXPECT_EQ(convert.requests[1].filter, LoadString(467) + LoadString(468) + LoadString(469) + "|");
    EXPECT_EQ(convert.requests[1].proposedName, "Disc track");
    // The cancelled second job drops the third.
    ASSERT_EQ(runner.jobs.size(), 2u);
    const ConversionJob& mp3 = runner.jobs[0];
    EXPECT_EQ(mp3.source, "/m/song.wav");
    EXPECT_EQ(mp3.target, "/out/song.mp3");
    EXPECT_EQ(mp3.sourceType, audiotype::Wave);
    EXPECT_EQ(mp3.format, audiotype::Mp3);
    EXPECT_EQ(mp3.setting1, 192);
    EXPECT_EQ(mp3.setting2, 3);
    const ConversionJob& disc = runner.jobs[1];
    EXPECT_EQ(disc.source, root + " \\(track1\\)");
    // The choice held a 9, but its target is a wave.
    EXPECT_EQ(disc.setting2, 0);  // kept for MP3 and WMA targets only
    EXPECT_EQ(disc.length, 450u);
    EXPECT_EQ(runner.drives[1], app().m_readers[0]);

    // A WMA track without WMA support ends the command before any dialog.
    doc().m_audioList.RemoveFreeAll();
    discTrack("w", 75, audiotype::Wave, "/m/song.wav");
    discTrack("x", 75, audiotype::Wma, "/m/x.wma");
    list->Refresh(false);
    app().m_wmaSupported = 0;
    select({0, 1});
    // An answer is ready and the first track could be converted, so an empty job list shows that
    // the WMA track stopped the whole command.
    convert.answers = {ConvertChoice{"/out/a.mp3", audiotype::Mp3, 128, 0}};
    runner.jobs.clear();
    list->OnConvert();
    EXPECT_TRUE(runner.jobs.empty());
}

TEST_F(AudioTracks, TracksOfADiscReplaceTheList) {
    discTrack("old", 75);
    DISC_SESSION_TRACK_INFO info;
    info.setU8(DISC_SESSION_TRACK_INFO::kTrackCount, 3);
    info.setU32(DISC_SESSION_TRACK_INFO::kDiscId, 0x1234);
    struct Entry {
        uint8_t number, flags;
        uint32_t start, length;
    };
    // Track 1 has the data bit 0x04 set and is left out, so the first audio track is "Track 02":
    // the names keep the disc's numbers. 0xAA is the lead-out, which lies beyond the track count
    // of 3 and makes no track.
    const Entry entries[] = {{1, 0x04, 0, 1000}, {2, 0x00, 1150, 300}, {3, 0x02, 1600, 450}, {0xAA, 0, 2050, 0}};
    for (size_t e = 0; e < 4; ++e) {
        const size_t at = DISC_SESSION_TRACK_INFO::TrackOffset(e);
        info.setU8(at + DISC_SESSION_TRACK_INFO::kTrackNumber, entries[e].number);
        info.setU8(at + DISC_SESSION_TRACK_INFO::kTrackFlags, entries[e].flags);
        info.setU32(at + DISC_SESSION_TRACK_INFO::kTrackStart, entries[e].start);
        info.setU32(at + DISC_SESSION_TRACK_INFO::kTrackLength, entries[e].length);
    }
    // The track that was in the list before is dropped, not kept in front of the new ones.
    list->AddTracksFromDisc(&info);
    EXPECT_EQ(names(), (std::vector<std::string>{"Track 02", "Track 03"}));
    const std::vector<CAudioNode*> nodes = doc().m_audioList.Nodes();
    EXPECT_EQ(nodes[0]->GetType(), audiotype::CdaTrack);
    EXPECT_EQ(nodes[1]->m_startSector, 1600u);
    EXPECT_EQ(nodes[1]->m_control, 0x02);
    EXPECT_EQ(nodes[1]->m_discSerial, 0x1234u);
    // Only the two audio tracks count, each with its pause: 300 + 450 + 300 = 1050 sectors. The
    // size of the previous sessions is the same, as these tracks are already on the disc.
    EXPECT_EQ(doc().m_layoutSize, 300u + 450u + 2 * 150u);
    EXPECT_EQ(doc().m_previousSessionsSize, doc().m_layoutSize);
    EXPECT_EQ(widget.rows.size(), 2u);

    // Null stands for no track information: the list is emptied and the size falls back to 0.
    list->AddTracksFromDisc(nullptr);
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(doc().m_layoutSize, 0u);
}

}  // namespace
}  // namespace brislex::testing
