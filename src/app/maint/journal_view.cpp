// The journal view: a table model over the journal's entries, filters, and the two exports.
#include "app/maint/journal_view.h"

#include <QAbstractTableModel>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <map>
#include <vector>

#include "app/ui_basics.h"
#include "base/file_io.h"
#include "base/hex_text.h"
#include "base/prompts.h"
#include "camera/register_journal.h"
#include "maint/debug_actions.h"
#include "maint/debug_texts.h"
#include "maint/journal_origin_text.h"

namespace tessaro {

namespace {

// Keeps its own copy of the journal's entries in a table model, with a list of the indices that
// pass the filters. While the view is visible a timer pulls in the entries added since the last
// pull. The filter controls meet in ApplyFilterControls, which hands bus and register to the model
// to rebuild its index list. Both exports refresh first and end in WriteText: the CSV takes the
// visible rows, while the register table is built from the journal itself for one bus and ignores
// the register filter. View and model hold the same journal pointer without owning it.
QString Hex(unsigned value, int digits) { return FromUtf8(HexText(value, digits)); }

constexpr int kRefreshMs = 500;

}  // namespace

// The entries taken from the journal so far, and the rows that pass the filters.
class JournalModel final : public QAbstractTableModel {
 public:
  explicit JournalModel(QObject* parent) : QAbstractTableModel(parent) {}

  // Drops the copies and reads the journal again from its first entry, keeping the filters.
  // Refresh runs after endResetModel because it announces its own row insertion, which must not
  // nest inside a reset.
  void SetJournal(RegisterJournal* journal) {
    beginResetModel();
    journal_ = journal;
    entries_.clear();
    visible_.clear();
    origins_.clear();
    endResetModel();
    Refresh();
  }

  void SetEnglish(bool english) {
    english_ = english;
    origins_.clear();  // they are shown in the language
    emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
    // With no rows the last row would be -1, which gives no valid index. Of the cells, only the
    // origin column depends on the language.
    if (!visible_.empty()) {
      emit dataChanged(index(0, kColumns - 1),
                       index(static_cast<int>(visible_.size()) - 1, kColumns - 1));
    }
  }

  void Refresh() {
    if (journal_ == nullptr) return;
    // The call back from SetJournal ends after one level: entries_ is empty by then, so the size
    // cannot be smaller again.
    if (journal_->Size() < entries_.size()) {  // cleared elsewhere: start over
      SetJournal(journal_);
      return;
    }
    // The number of entries held is also the index of the next one: with 120 held, this asks from
    // entry 120 on.
    std::vector<JournalEntry> added = journal_->From(entries_.size());
    if (added.empty()) return;
    std::vector<int> shown;
    for (const JournalEntry& e : added) {
      entries_.push_back(e);
      if (Passes(e)) shown.push_back(static_cast<int>(entries_.size() - 1));
    }
    // Entries that fail the filter stay in entries_ for a later SetFilter, but no row may be
    // announced for them.
    if (shown.empty()) return;
    const int first = static_cast<int>(visible_.size());
    // Qt takes an inclusive range: 10 visible rows and 3 new ones are announced as rows 10 to 12.
    beginInsertRows({}, first, first + static_cast<int>(shown.size()) - 1);
    visible_.insert(visible_.end(), shown.begin(), shown.end());
    endInsertRows();
  }

  // Filters the copies already taken, not the journal, so entries not yet pulled in wait for the
  // next Refresh. A negative bus or register matches every one.
  void SetFilter(int bus, int reg) {
    beginResetModel();
    bus_ = bus;
    reg_ = reg;
    visible_.clear();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (Passes(entries_[i])) visible_.push_back(static_cast<int>(i));
    }
    endResetModel();
  }

  std::vector<JournalEntry> VisibleEntries() const {
    std::vector<JournalEntry> out;
    out.reserve(visible_.size());
    for (int i : visible_) out.push_back(entries_[static_cast<std::size_t>(i)]);
    return out;
  }

  int Bus() const { return bus_; }

  // A table's cells have no children, so a valid parent has no rows.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : static_cast<int>(visible_.size());
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : kColumns;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (role != Qt::DisplayRole || !index.isValid()) return {};
    const JournalEntry& e =
        entries_[static_cast<std::size_t>(visible_[static_cast<std::size_t>(index.row())])];
    // A note fills only the time and origin columns; bus, register and value stay blank. Column 0
    // goes on to the switch.
    if (e.note && index.column() != 0)
      return index.column() == kColumns - 1 ? Origin(e.origin) : QVariant();
    switch (index.column()) {
      case 0:
        return FromUtf8(UtcTimeText(e.time));
      case 1:
        return Hex(e.bus, 2);
      case 2:
        return Hex(e.reg, 4);
      case 3:
        return Hex(e.value, 2);
      default:
        return Origin(e.origin);
    }
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    using namespace debug_texts;
    // The order must match the column numbers in data().
    const Phrase* titles[kColumns] = {&kTimeColumn, &kBusLabel, &kRegisterLabel, &kValueColumn,
                                      &kOriginColumn};
    return FromUtf8(Tr(*titles[section], english_));
  }

 private:
  static constexpr int kColumns = 5;

  bool Passes(const JournalEntry& e) const {
    // A note says what happened to the board: it stands among the writes of every filter.
    return e.note || ((bus_ < 0 || e.bus == bus_) && (reg_ < 0 || e.reg == reg_));
  }

  // Looks up each origin's text once and keeps it, since the table asks for cells on every
  // repaint. A miss uses journal_ without a null check: rows exist only after a journal was set,
  // and setting null removes them.
  QString Origin(JournalOrigin origin) const {
    auto found = origins_.find(origin);
    if (found == origins_.end()) {
      found =
          origins_
              .emplace(origin, FromUtf8(JournalOriginText(journal_->OriginText(origin), english_)))
              .first;
    }
    return found->second;
  }

  RegisterJournal* journal_ = nullptr;
  std::vector<JournalEntry> entries_;
  // Ascending indices into entries_, one for each table row, so rows keep the journal's order
  // under any filter.
  std::vector<int> visible_;
  // Mutable because data() is const yet fills it. It must be emptied when the language or the
  // journal changes.
  mutable std::map<JournalOrigin, QString> origins_;
  int bus_ = -1;
  int reg_ = -1;
  bool english_ = false;
};

JournalView::JournalView(Prompts& prompts, QWidget* parent)
    : QWidget(parent),
      prompts_(prompts),
      model_(new JournalModel(this)),
      table_(new QTableView(this)),
      busFilter_(new QComboBox(this)),
      registerFilter_(new QLineEdit(this)),
      clear_(new QPushButton(this)),
      exportCsv_(new QPushButton(this)),
      exportTable_(new QPushButton(this)) {
  SetControlId(this, kJournalViewId);
  table_->setModel(model_);
  table_->verticalHeader()->hide();
  table_->horizontalHeader()->setStretchLastSection(true);
  // Time, bus, register and value as wide as their texts and titles; the origin takes the rest.
  for (int column = 0; column < 4; ++column) {
    table_->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  }
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  registerFilter_->setMaximumWidth(90);
  // In a dialog, an auto-default button would be pressed by Enter typed in the register field.
  for (QPushButton* b : {clear_, exportCsv_, exportTable_}) b->setAutoDefault(false);

  auto* filters = new QHBoxLayout;
  filters->addWidget(busFilter_);
  filters->addWidget(registerFilter_);
  filters->addStretch(1);
  filters->addWidget(clear_);
  filters->addWidget(exportCsv_);
  filters->addWidget(exportTable_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(filters);
  layout->addWidget(table_, 1);

  // Unlike currentIndexChanged, activated comes only from the user, so code that moves the
  // selection must apply the filter itself. textChanged on the next line also fires for setText.
  connect(busFilter_, &QComboBox::activated, this, [this] { ApplyFilterControls(); });
  connect(registerFilter_, &QLineEdit::textChanged, this, [this] { ApplyFilterControls(); });
  connect(clear_, &QPushButton::clicked, this, &JournalView::Clear);
  connect(exportCsv_, &QPushButton::clicked, this, &JournalView::ExportCsv);
  connect(exportTable_, &QPushButton::clicked, this, &JournalView::ExportTable);
  auto* timer = new QTimer(this);
  // A hidden view takes up nothing; the first tick after it is shown catches up on all entries
  // since.
  connect(timer, &QTimer::timeout, this, [this] {
    if (isVisible()) Refresh();
  });
  timer->start(kRefreshMs);
  ApplyTexts();
}

void JournalView::SetJournal(RegisterJournal* journal, std::function<std::string()> cameraText) {
  journal_ = journal;
  cameraText_ = std::move(cameraText);
  model_->SetJournal(journal);
  FillBusChoices();
}

void JournalView::SetEnglish(bool english) {
  english_ = english;
  model_->SetEnglish(english);
  ApplyTexts();
}

void JournalView::ApplyTexts() {
  using namespace debug_texts;
  clear_->setText(FromUtf8(Tr(kClear, english_)));
  exportCsv_->setText(FromUtf8(Tr(kExportCsv, english_)));
  exportTable_->setText(FromUtf8(Tr(kExportTable, english_)));
  registerFilter_->setPlaceholderText(FromUtf8(Tr(kRegisterLabel, english_)) + ": " +
                                      FromUtf8(Tr(kRegisterFilterHint, english_)));
  // The first call, from the constructor, creates this item with data -1; later calls only retitle
  // it, so the selection survives. FillBusChoices and Refresh count on it being at index 0.
  if (busFilter_->count() > 0)
    busFilter_->setItemText(0, FromUtf8(Tr(kAllBuses, english_)));
  else
    busFilter_->addItem(FromUtf8(Tr(kAllBuses, english_)), -1);
}

void JournalView::FillBusChoices() {
  // Read before the items are removed, since removing the current one moves the selection.
  const int chosen = busFilter_->currentData().isValid() ? busFilter_->currentData().toInt() : -1;
  while (busFilter_->count() > 1) busFilter_->removeItem(1);
  if (journal_ == nullptr) return;
  for (std::uint8_t bus : journal_->Buses()) {
    busFilter_->addItem(FromUtf8(Tr(debug_texts::kBusLabel, english_)) + " " + Hex(bus, 2), bus);
  }
  const int index = busFilter_->findData(chosen);
  busFilter_->setCurrentIndex(index >= 0 ? index : 0);
}

void JournalView::Refresh() {
  if (journal_ == nullptr) return;
  // Leaves out the "all buses" item: three items mean two buses. The list is rebuilt only when
  // that number changes, not on every tick.
  const int before = busFilter_->count() - 1;
  model_->Refresh();
  if (static_cast<int>(journal_->Buses().size()) != before) FillBusChoices();
}

void JournalView::ApplyFilterControls() {
  const int bus = busFilter_->currentData().isValid() ? busFilter_->currentData().toInt() : -1;
  const std::string text = registerFilter_->text().trimmed().toStdString();
  int reg = -1;
  if (!text.empty()) {
    // The Debug window's own number rule, so "0x3109" and "12553" name the same register.
    const auto number = ParseRegisterNumber(text);
    // The mask keeps a parsed number within 0 to 0xFFFF, so 0x10000 cannot be mistaken for one.
    // Notes still pass.
    reg = number ? (*number & 0xFFFF) : 0x10000;  // no number: nothing matches
  }
  model_->SetFilter(bus, reg);
}

// Sets the controls and lets ApplyFilterControls read them back, so the model filters by what they
// show. A bus missing from the list falls back to all buses. The explicit call is needed because
// setText is silent when the text does not change.
void JournalView::SetFilter(int bus, int reg) {
  const int index = busFilter_->findData(bus);
  busFilter_->setCurrentIndex(index >= 0 ? index : 0);
  registerFilter_->setText(reg < 0 ? QString() : Hex(static_cast<unsigned>(reg), 4));
  ApplyFilterControls();
}

int JournalView::VisibleRows() const { return model_->rowCount({}); }

// Empties the journal itself, not just this view of it. The model is then reset rather than
// refreshed, so its old copies go at once.
void JournalView::Clear() {
  if (journal_ != nullptr) journal_->Clear();
  model_->SetJournal(journal_);
  ApplyFilterControls();
}

bool JournalView::WriteText(const std::string& path, const std::string& text) {
  ReplacingFile file;
  // The steps must run in this order, and the first failure skips the rest. The error is read
  // while the file object still exists.
  if (!file.Open(path) ||
      !file.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}) ||
      !file.Commit()) {
    prompts_.Message(Tr(debug_texts::kExportFailed, english_), path + ": " + file.Error());
    return false;
  }
  return true;
}

void JournalView::ExportCsv() {
  if (journal_ == nullptr) return;
  // Takes in entries written since the last timer tick, so the export is not behind the journal.
  Refresh();
  const std::optional<std::string> path = prompts_.SaveFileName("csv", "CSV (*.csv)");
  if (!path) return;
  WriteText(*path, JournalCsv(*journal_, model_->VisibleEntries()));
}

void JournalView::ExportTable() {
  if (journal_ == nullptr) return;
  Refresh();
  int bus = model_->Bus();
  const std::vector<std::uint8_t> buses = journal_->Buses();
  // With just one bus in the journal there is nothing to choose, so "all buses" is accepted.
  if (bus < 0 && buses.size() == 1) bus = buses.front();
  if (bus < 0) {
    prompts_.Message(Tr(debug_texts::kChooseBus, english_));
    return;
  }
  // Split at the camera-change notes, so that each write is headed by the board it went to.
  const std::vector<BoardTable> boards =
      BoardTables(*journal_, static_cast<std::uint8_t>(bus), cameraText_ ? cameraText_() : "");
  // Checked before asking for a file name, so nobody picks a file for an empty table.
  if (boards.empty()) {
    prompts_.Message(Tr(debug_texts::kNothingOnBus, english_));
    return;
  }
  const std::optional<std::string> path =
      prompts_.SaveFileName("txt", Tr(debug_texts::kTableFilter, english_));
  if (!path) return;
  // Taken once, so the header of every board in the file carries the same time.
  const auto now = std::chrono::system_clock::now();
  std::string text;
  for (const BoardTable& board : boards) {
    text += RegisterTableText(board.registers,
                              TableHeader{now, static_cast<std::uint8_t>(bus), board.camera});
  }
  WriteText(*path, text);
}

}  // namespace tessaro
