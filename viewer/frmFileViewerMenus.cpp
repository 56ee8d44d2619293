// The window's menu bar, made from the command table, and the commands of
// the View menu.
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>

#include "viewer/frmFileViewer.h"
#include "viewer/uiCompareView.h"

namespace xr {
namespace {

constexpr const char* kNotAvailable = "Not available in this version";

}  // namespace

void TFileViewerForm::BuildMenus() {
  QMenuBar* bar = menuBar();
  for (TViewerMenu menu : {TViewerMenu::File, TViewerMenu::Edit, TViewerMenu::Search, TViewerMenu::View,
                           TViewerMenu::Tools, TViewerMenu::Help}) {
    QMenu* m = bar->addMenu(ViewerMenuCaption(menu));
    m->setToolTipsVisible(true);
    menus_[static_cast<std::size_t>(menu)] = m;
  }
  for (const TViewerCommandInfo& info : ViewerCommands()) {
    QMenu* menu = Menu(info.Menu);
    if (info.Separator) menu->addSeparator();
    auto* action = new QAction(info.Caption, this);
    action->setObjectName(info.Name);
    action->setCheckable(info.Checkable);
    if (*info.Shortcut != '\0') action->setShortcut(QKeySequence(info.Shortcut, QKeySequence::PortableText));
    // The window's shortcuts work wherever the focus is inside it.
    action->setShortcutContext(Qt::WindowShortcut);
    action->setVisible(!info.Hidden);
    // Until a part of the window takes the command on, it says why it
    // cannot be used rather than doing nothing.
    action->setEnabled(false);
    action->setToolTip(kNotAvailable);
    menu->addAction(action);
    addAction(action);
    commands_[static_cast<std::size_t>(info.Id)] = action;
  }
}

QAction* TFileViewerForm::Wire(TViewerCommand id, std::function<void()> run) {
  QAction* action = Command(id);
  action->setEnabled(true);
  action->setToolTip(QString());
  connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
  return action;
}

void TFileViewerForm::BuildViewCommands() {
  Wire(TViewerCommand::Exit, [this] { close(); });

  auto* presets = new QActionGroup(this);
  const std::pair<TViewerCommand, TFilterPreset> presetCommands[] = {
      {TViewerCommand::ShowAll, TFilterPreset::ShowAll},
      {TViewerCommand::JustDifferences, TFilterPreset::JustDifferences},
      {TViewerCommand::DifferencesWithContext, TFilterPreset::DifferencesWithContext},
      {TViewerCommand::JustMatching, TFilterPreset::JustMatching},
  };
  for (const auto& [id, preset] : presetCommands) {
    presets->addAction(Wire(id, [this, preset] {
      // Choosing the preset already shown rebuilds nothing.
      if (view_->Filter().Preset() != preset) view_->SetFilter(TDisplayFilter::FromPreset(preset));
      UpdateCommands();
    }));
  }
  presets->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);

  Wire(TViewerCommand::IgnoreUnimportant, [this] {
    view_->SetIgnoreUnimportant(!view_->IgnoreUnimportant());
    if (complete_ && resultPanel_->text().endsWith("Section(s) Different"))
      resultPanel_->setText(QString::asprintf("%d Section(s) Different", view_->Sections()));
    UpdateCommands();
  });

  auto* layouts = new QActionGroup(this);
  for (TViewerCommand id : {TViewerCommand::SideBySide, TViewerCommand::OverUnder}) {
    layouts->addAction(Wire(id, [this, id] {
      overUnder_ = id == TViewerCommand::OverUnder;
      ApplyOrientation();
      UpdateCommands();
    }));
  }

  Wire(TViewerCommand::ShowWhitespace, [this] {
    showWhitespace_ = !showWhitespace_;
    view_->SetShowWhitespace(showWhitespace_);
    UpdateCommands();
  });
  Wire(TViewerCommand::ShowLineNumbers, [this] {
    showLineNumbers_ = !showLineNumbers_;
    view_->SetShowLineNumbers(showLineNumbers_);
    UpdateCommands();
  });
  Wire(TViewerCommand::ThumbnailView, [this] {
    thumbnailShown_ = !thumbnailShown_;
    thumbnailPanel_->setVisible(thumbnailShown_);
    UpdateCommands();
  });
  Wire(TViewerCommand::LineDetails, [this] {
    detailsShown_ = !detailsShown_;
    view_->LineDetails()->setVisible(detailsShown_);
    UpdateCommands();
  });
  Wire(TViewerCommand::Ruler, [this] {
    ruler_ = !ruler_;
    view_->SetRuler(ruler_);
    UpdateCommands();
  });
}

void TFileViewerForm::UpdateViewCommands() {
  const TFilterPreset preset = view_->Filter().Preset();
  Command(TViewerCommand::ShowAll)->setChecked(preset == TFilterPreset::ShowAll);
  Command(TViewerCommand::JustDifferences)->setChecked(preset == TFilterPreset::JustDifferences);
  Command(TViewerCommand::DifferencesWithContext)->setChecked(preset == TFilterPreset::DifferencesWithContext);
  Command(TViewerCommand::JustMatching)->setChecked(preset == TFilterPreset::JustMatching);
  Command(TViewerCommand::IgnoreUnimportant)->setChecked(view_->IgnoreUnimportant());
  Command(TViewerCommand::SideBySide)->setChecked(!overUnder_);
  Command(TViewerCommand::OverUnder)->setChecked(overUnder_);
  Command(TViewerCommand::ShowWhitespace)->setChecked(showWhitespace_);
  Command(TViewerCommand::ShowLineNumbers)->setChecked(showLineNumbers_);
  Command(TViewerCommand::ThumbnailView)->setChecked(thumbnailShown_);
  Command(TViewerCommand::LineDetails)->setChecked(detailsShown_);
  Command(TViewerCommand::Ruler)->setChecked(ruler_);
}

}  // namespace xr
