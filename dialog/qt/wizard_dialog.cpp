// The wizard window on Qt: its controls from the template, its start-up, its modal
// run and the events it hands to the window's logic (buttons, keys, the window
// menu, the timers).  What it does for the logic is in wizard_dialog_widgets.cpp.
#include "dialog/qt/wizard_dialog.h"

#include "dialog/port_discovery.h"
#include "dialog/qt/dialog_units.h"
#include "dialog/qt/native_text.h"
#include "dialog/qt/raise_request.h"
#include "dialog/qt/resources.h"
#include "dialog/qt/status_line_delegate.h"
#include "dialog/qt/window_menu.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>

#include <functional>

namespace dialog {
inline namespace QUILLON_BUILD_NS {

namespace {

constexpr TemplateLayout kOwnCompactLayout =
    flavour::kAnsiBuild ? TemplateLayout::CompactAnsi : TemplateLayout::Compact;

// The drop-down list's template height includes its opened list; the closed box
// is as high as the font makes it, and the list shows what fits in the rest.
int VisibleListItems(int droppedHeightPx, int closedHeightPx, int itemHeightPx) {
    return std::max(1, (droppedHeightPx - closedHeightPx) / std::max(1, itemHeightPx));
}

// One control of the template, with its text and its kind's settings; placing and
// naming it is left to the caller.
QWidget* MakeControl(const ControlEntry& entry, QWidget* parent, int progressTop, int pictureResource) {
    const QString text = QString::fromUtf8(entry.templateText.data(), static_cast<int>(entry.templateText.size()));
    const Qt::Alignment horizontal = entry.align == TextAlign::Centre ? Qt::AlignHCenter : Qt::AlignLeft;
    switch (entry.kind) {
    case ControlKind::PushButton: {
        auto* button = new QPushButton(text, parent);
        // No default button: Enter goes to the focused button or to OnOK.
        button->setAutoDefault(false);
        button->setDefault(false);
        return button;
    }
    case ControlKind::Label:
    case ControlKind::SunkenLabel: {
        auto* label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        if (entry.kind == ControlKind::SunkenLabel) {
            label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            label->setAlignment(horizontal | Qt::AlignVCenter);
        } else {
            label->setAlignment(horizontal | Qt::AlignTop);
        }
        return label;
    }
    case ControlKind::ReadOnlyEdit: {
        auto* edit = new QLineEdit(text, parent);
        edit->setReadOnly(true);
        edit->setAlignment(horizontal);
        return edit;
    }
    case ControlKind::DropDownList: {
        auto* combo = new QComboBox(parent);
        combo->setEditable(false);
        // The window fills it with the machine's ports (SetPortChoices).
        combo->setCurrentIndex(-1);
        return combo;
    }
    case ControlKind::GroupBox: return new QGroupBox(text, parent);
    case ControlKind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setSortingEnabled(false);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A line wider than the list wraps onto as many rows as it needs, never
        // cut short nor hidden behind a sideways scroll.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setWordWrap(true);
        list->setUniformItemSizes(false);
        list->setResizeMode(QListView::Adjust);
        list->setTextElideMode(Qt::ElideNone);
        list->setItemDelegate(new StatusLineDelegate(list));
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        return list;
    }
    case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(parent);
        bar->setRange(0, progressTop);
        bar->setValue(0);
        bar->setTextVisible(false);
        return bar;
    }
    case ControlKind::Picture: {
        auto* picture = new QLabel(parent);
        picture->setPixmap(ProductPicture(pictureResource));
        picture->setAlignment(Qt::AlignCenter);
        return picture;
    }
    }
    return nullptr;
}

// The drop-down list placed at its template rectangle, which includes the opened
// list: the box takes the height its font gives it, and the list shows what fits
// in the rest.  Hidden until a port is to be chosen.
void CloseDropDownList(QComboBox& combo, int itemHeightPx) {
    const int closedHeight = combo.sizeHint().height();
    const QRect dropped = combo.geometry();
    combo.setMaxVisibleItems(VisibleListItems(dropped.height(), closedHeight, itemHeightPx));
    combo.setGeometry(dropped.x(), dropped.y(), dropped.width(), closedHeight);
    combo.hide();
}

// Alt+Space where the window manager leaves it to us, and the keys desktops use for
// a context menu, which no window manager takes.
void AddWindowMenuKeys(QWidget* window, const std::function<void()>& open) {
    for (const QKeySequence& keys : {QKeySequence(Qt::ALT | Qt::Key_Space), QKeySequence(Qt::SHIFT | Qt::Key_F10),
                                     QKeySequence(Qt::Key_Menu)}) {
        auto* menuKey = new QShortcut(keys, window);
        QObject::connect(menuKey, &QShortcut::activated, window, open);
    }
}

}  // namespace

CUpgradeDlg::CUpgradeDlg(app::CUpgradeApp& app, QWidget* parent)
    : CUpgradeDlg(app, kOwnCompactLayout, parent) {}

CInterfaceUpgradeDlg::CInterfaceUpgradeDlg(app::CUpgradeApp& app, QWidget* parent)
    : CUpgradeDlg(app, TemplateLayout::Large, parent) {}

CUpgradeDlg::CUpgradeDlg(app::CUpgradeApp& app, TemplateLayout layout, QWidget* parent)
    : QDialog(parent),
      WizardPresenter(static_cast<WizardWidgets&>(*this), app),
      m_template(TemplateFor(layout)),
      m_translations(app.m_langId),
      m_hIcon(ApplicationIcon()) {
    m_progressTimer.setObjectName(QStringLiteral("timer100"));
    m_closeTimer.setObjectName(QStringLiteral("timer200"));
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { OnTimer(upgrade::kProgressTimerId); });
    connect(&m_closeTimer, &QTimer::timeout, this, [this] { OnTimer(upgrade::kCloseTimerId); });
    m_portListTimer.setObjectName(QStringLiteral("timer300"));
    connect(&m_portListTimer, &QTimer::timeout, this, [this] { OnTimer(kPortListTimerId); });
    CreateControls();
    // The window menu got its entries when it was built; the icon serves as the
    // big and the small icon alike.
    setWindowIcon(m_hIcon);
    OnInitDialog();
}

CUpgradeDlg::~CUpgradeDlg() {
    // A worker still running gets nothing more from the window: its waiting calls
    // are dropped, so it can end, and then it is joined.
    m_ui.Shutdown();
    m_progressTimer.stop();
    m_closeTimer.stop();
    m_portListTimer.stop();
    if (IdentifyThread().joinable()) IdentifyThread().join();
    Session().JoinWorker();
}

// ---- Controls ---------------------------------------------------------------

void CUpgradeDlg::CreateControls() {
    setObjectName(QString::number(m_template.number));
    setWindowTitle(QString::fromUtf8(m_template.caption.data(), static_cast<int>(m_template.caption.size())));
    // A caption, the window menu and a close box; no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(DialogFont(m_template.fontPointSize));
    const BaseUnits units = MeasureBaseUnits(font());
    setFixedSize(ToPixels(m_template.size, units).size());

    // Created in template order, which makes it the tab order as well.
    for (std::size_t i = 0; i < kControls.size(); ++i) {
        const ControlEntry& entry = kControls[i];
        QWidget* widget = MakeControl(entry, this, m_progressTop, m_template.pictureResource);
        widget->setObjectName(entry.id == IDC_PICTURE ? QStringLiteral("picture") : QString::number(entry.id));
        widget->setProperty("controlId", entry.id);
        widget->setGeometry(ToPixels(m_template.rects[i], units));
        m_controls[entry.id] = widget;
    }

    m_progress = static_cast<QProgressBar*>(m_controls[IDC_PROGRESS]);
    m_statusList = static_cast<QListWidget*>(m_controls[IDC_STATUS]);
    m_btnUpgrade = static_cast<QPushButton*>(m_controls[IDC_UPGRADE]);
    m_btnExit = static_cast<QPushButton*>(m_controls[IDOK_BUTTON]);
    m_btnFile = static_cast<QPushButton*>(m_controls[IDC_FILE]);
    m_staticKind = static_cast<QLabel*>(m_controls[IDC_KIND]);
    m_staticSerial = static_cast<QLabel*>(m_controls[IDC_SERIAL]);
    m_comboPort = static_cast<QComboBox*>(m_controls[IDC_PORT_LIST]);
    m_editFileName = static_cast<QLineEdit*>(m_controls[IDC_FILE_NAME]);
    m_editPort = static_cast<QLineEdit*>(m_controls[IDC_PORT_EDIT]);
    m_group = static_cast<QGroupBox*>(m_controls[IDC_GROUP]);

    // The frame lies under the fields it frames, so that they get the clicks.
    m_group->lower();
    KeepClearOfGroupFrame();
    CloseDropDownList(*m_comboPort, fontMetrics().height());

    connect(m_btnUpgrade, &QPushButton::clicked, this, [this] { OnUpgrade(); });
    connect(m_btnFile, &QPushButton::clicked, this, [this] { OnSelectFile(); });
    connect(m_btnExit, &QPushButton::clicked, this, [this] { OnOK(); });
    // Only the technician's choices, not the window's own filling.
    connect(m_comboPort, &QComboBox::activated, this, [this] { OnPortChosen(); });

    m_windowMenu = BuildWindowMenu(this, [this](unsigned id) { OnSysCommand(id); });
    AddWindowMenuKeys(this, [this] { OnContextMenu(std::nullopt); });
    // A hint where it does not get in the way: over the product picture.
    m_controls[IDC_PICTURE]->setToolTip(WindowMenuHint());
    AddStatusListCopy();
}

namespace {

// Takes the copy key from a widget before the widget's own handling (a list copies
// only its current line).
class CopyKeyFilter : public QObject {
public:
    CopyKeyFilter(QObject* parent, std::function<void()> onCopy) : QObject(parent), onCopy_(std::move(onCopy)) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) return false;
        if (!static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) return false;
        event->accept();
        if (event->type() == QEvent::KeyPress) onCopy_();
        return true;
    }

private:
    std::function<void()> onCopy_;
};

}  // namespace

void CUpgradeDlg::AddStatusListCopy() {
    m_statusList->installEventFilter(new CopyKeyFilter(m_statusList, [this] { OnCopy(); }));
    QAction* copy = m_windowMenu->addAction(DisplayFromNarrow(OwnWords(OwnText::CopyEntry)));
    copy->setObjectName(QString::number(kCommandCopy));
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetShortcut);  // shown in the menu; the list's key does the copy
    connect(copy, &QAction::triggered, this, [this] { OnSysCommand(kCommandCopy); });
}

void CUpgradeDlg::KeepClearOfGroupFrame() {
    // The compact template puts Upgrade and Exit right under the group box, where
    // they would touch its frame; the frame's bottom gives way by a few pixels.
    constexpr int kGapPx = 3;
    const QRect group = m_group->geometry();
    for (const auto& [id, widget] : m_controls) {
        const QRect r = widget->geometry();
        const bool below = r.top() >= group.bottom() - 1 && r.top() <= group.bottom() + kGapPx;
        if (widget != m_group && below && r.left() <= group.right() && r.right() >= group.left()) {
            m_group->setGeometry(group.adjusted(0, 0, 0, r.top() - kGapPx - group.bottom()));
            return;
        }
    }
}

QWidget* CUpgradeDlg::Control(int id) const {
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

// ---- Modal run ------------------------------------------------------------------

int CUpgradeDlg::DoModal() {
    PlaceOnScreen();
    // A second start asks for this window while it runs.
    RaiseListener raise(this);
    return exec() == QDialog::Accepted ? app::IDOK : app::IDCANCEL;
}

void CUpgradeDlg::PlaceOnScreen() {
    const QScreen* where = screen();
    if (!where) return;
    const QRect area = where->availableGeometry();
    // Template 103 and the ANSI program's window are centred; the Unicode
    // program's template 102 keeps its place, the work area's corner.
    if (m_template.centred) move(area.center() - rect().center());
    else move(area.topLeft());
}

// ---- Ending -----------------------------------------------------------------------

void CUpgradeDlg::accept() { OnOK(); }

void CUpgradeDlg::reject() { OnCancel(); }

void CUpgradeDlg::keyPressEvent(QKeyEvent* event) {
    const bool plainEnter = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                            (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!plainEnter) {
        QDialog::keyPressEvent(event);  // Escape reaches reject(), and so OnCancel
        return;
    }
    auto* button = qobject_cast<QPushButton*>(focusWidget());
    if (button && button->isEnabled() && button->window() == this) button->click();
    else OnOK();
}

// ---- Window menu ----------------------------------------------------------------

void CUpgradeDlg::contextMenuEvent(QContextMenuEvent* event) {
    OnContextMenu(ScreenPoint{event->globalPos().x(), event->globalPos().y()});
}

void CUpgradeDlg::OpenWindowMenu(const QPoint& globalPos) { m_windowMenu->popup(globalPos); }

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
