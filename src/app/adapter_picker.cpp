// The adapter list's entries, marks and rescan button.
#include "app/adapter_picker.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

#include "app/control_ids.h"
#include "app/ui_basics.h"
#include "app/window_texts.h"

namespace tessaro {
namespace {

using namespace window_texts;

// The adapter's state as the list shows it after its name; empty where nothing is known.
std::string_view StateMark(const AdapterEntry& entry, bool english) {
  // The order decides: gone outranks any stored state, and the carrier counts only for an
  // interface that is up, so up=false with carrier=true still reads as down.
  if (entry.simulated) return {};
  if (entry.gone) return Tr(kAdapterGone, english);
  if (!entry.stateKnown) return {};
  if (!entry.up) return Tr(kAdapterDown, english);
  return Tr(entry.carrier ? kAdapterLinkUp : kAdapterNoLink, english);
}

}  // namespace

AdapterPicker::AdapterPicker(QWidget* parent)
    : QWidget(parent),
      combo_(WithControlId(new QComboBox, kAdapterComboId)),
      rescan_(new QToolButton) {
  combo_->setMinimumWidth(230);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(combo_);
  row->addWidget(rescan_);
  connect(rescan_, &QToolButton::clicked, this, [this] { emit rescanRequested(); });
  SetEnglish(false);
}

void AdapterPicker::Show(const AdapterList& adapters) {
  // The name is taken before adapters_ is replaced, because the combo's index refers to the old
  // list.
  const AdapterEntry* chosen = adapters_.ForSelection(combo_->currentIndex());
  const std::string keep =
      chosen != nullptr && combo_->currentIndex() >= 0 ? chosen->name : std::string();
  adapters_ = adapters;
  Fill();
  // Fill() keeps the row number, not the adapter. If the chosen one moves from row 1 to row 2,
  // Fill() leaves row 1 selected and Select() then corrects it by name. An adapter no longer
  // listed gives way to the first row.
  if (keep.empty() || !Select(keep)) combo_->setCurrentIndex(combo_->count() > 0 ? 0 : -1);
}

void AdapterPicker::Fill() {
  // Read before clear(), which resets the index to -1.
  const int selected = combo_->currentIndex();
  // Keeps the combo's listeners from seeing the passing selections while the rows are rebuilt.
  const QSignalBlocker quiet(combo_);
  combo_->clear();
  for (const AdapterEntry& entry : adapters_.Entries()) {
    QString label = entry.simulated ? FromUtf8(Tr(kSimulatedBoard, english_))
                                    : QString::fromStdString(entry.Label());
    const std::string_view mark = StateMark(entry, english_);
    if (!mark.empty()) label += " — " + FromUtf8(mark);
    // Rows follow the order of Entries(), so a combo index also serves as an index into adapters_.
    combo_->addItem(label);
    if (!entry.mac.empty()) {
      combo_->setItemData(combo_->count() - 1,
                          FromUtf8(Substitute(Tr(kAdapterMac, english_), entry.mac)),
                          Qt::ToolTipRole);
    }
  }
  if (combo_->count() > 0) {
    combo_->setCurrentIndex(selected >= 0 && selected < combo_->count() ? selected : 0);
  }
}

int AdapterPicker::Selected() const { return combo_->currentIndex(); }

bool AdapterPicker::Select(std::string_view name) {
  const int index = adapters_.IndexOf(name);
  // An unlisted name leaves the current choice untouched.
  if (index < 0) return false;
  combo_->setCurrentIndex(index);
  return true;
}

void AdapterPicker::SetOpen(bool open) {
  open_ = open;
  rescan_->setEnabled(!open);
  rescan_->setToolTip(FromUtf8(Tr(open ? kRescanOpenTip : kRescanTip, english_)));
}

void AdapterPicker::SetEnglish(bool english) {
  english_ = english;
  rescan_->setText(FromUtf8(Tr(kRescan, english)));
  // Passing the unchanged state renews the tooltip in the new language, so english_ has to be set
  // first.
  SetOpen(open_);
  Fill();
}

}  // namespace tessaro
