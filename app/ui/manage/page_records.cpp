/*
 * Shows the stored records under a search field and brings WAV files in. Text from the field goes
 * to the list's search(), which does the filtering; the page itself keeps no copy of the records.
 * An import runs from loadWavs() through the file picker of services_ to onFilePicked(), whose
 * dialog works on the same database as the list and has the list search again when it calls back.
 */
#include "app/ui/manage/page_records.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/l10n/ui_text.h"
#include "app/ui/manage/widget_record_list.h"
#include "app/ui/manage/widget_wavs_loader.h"
#include "app/ui/shell/kit/icons.h"
#include "app/ui/shell/kit/safe_call.h"
#include "app/ui/shell/kit/widget_floating_button.h"
#include "app/ui/shell/kit/widget_title_bar.h"

namespace quorvane {

RecordsPage::RecordsPage(std::shared_ptr<DbRecordFile> db, RecordServices services, QWidget* parent)
    : Page(parent), db_(std::move(db)), services_(std::move(services)) {
  setObjectName(QStringLiteral("records"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(tr2("Records", "记录的数据"), TitleBar::Leading::back, this));
  searchField_ = new QLineEdit(this);
  searchField_->setObjectName(QStringLiteral("records.search"));
  searchField_->setPlaceholderText(QStringLiteral("Search"));
  QAction* icon = searchField_->addAction(themedIcon(QStringLiteral("search")), QLineEdit::TrailingPosition);
  icon->setObjectName(QStringLiteral("records.searchIcon"));
  auto* searchBox = new QVBoxLayout;
  searchBox->setContentsMargins(12, 8, 12, 8);
  searchBox->addWidget(searchField_);
  layout->addLayout(searchBox);
  // The list gets the database by reference, so db_ must outlive it.
  list_ = new WidgetRecordList(*db_, services_, this);
  layout->addWidget(list_, 1);
  connect(searchField_, &QLineEdit::returnPressed, this, [this] { list_->search(searchField_->text()); });
  connect(icon, &QAction::triggered, this, [this] { list_->search(searchField_->text()); });

  // Not put into the layout, so the list keeps the full height below the search field.
  import_ = floatingActionButton(QStringLiteral("records.import"), QStringLiteral("import"),
                                 tr2("Import wav file", "导入wav记录文件"), this, 24);
  connect(import_, &QPushButton::clicked, this, [this] { loadWavs(); });
}

// The list hears the database, which goes with this page's members, before the children go.
RecordsPage::~RecordsPage() { delete list_; }

void RecordsPage::loadWavs() {
  // The picker is an optional service; without one the import button does nothing.
  if (!services_.pickWavFiles) return;
  services_.pickWavFiles(this, guard([this](QStringList paths) {
                           // Empty entries are dropped first: {"", "a.wav"} imports one file, and
                           // {""} opens no dialog.
                           paths.removeAll(QString());
                           if (!paths.isEmpty()) onFilePicked(paths);
                         }));
}

void RecordsPage::onFilePicked(const QStringList& paths) {
  safeCall("import", [&] {
    WavsLoaderDialog::showAsDialog(this, scheduler(), paths, *db_, guard([this] { list_->search(QString()); }));
  });
}

}  // namespace quorvane
