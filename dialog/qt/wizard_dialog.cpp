// The wizard window: its controls from the template, its start-up (OnInitDialog),
// the window menu's commands, the two timers and the refusal to end while busy.
// The view operations the worker uses are in wizard_dialog_view.cpp.
#include "dialog/qt/wizard_dialog.h"

#include "app/os_family.h"
#include "dialog/port_discovery.h"
#include "dialog/qt/about_dialog.h"
#include "dialog/qt/dialog_units.h"
#include "dialog/qt/message_box.h"
#include "dialog/qt/native_text.h"
#include "dialog/qt/raise_request.h"
#include "dialog/qt/resources.h"
#include "dialog/qt/window_menu.h"
#include "journal/journal_session.h"
#include "upgrade/image_selection.h"
#include "upgrade/upgrade_worker.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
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
        for (const std::string& port : FixedPortList()) combo->addItem(QString::fromStdString(port));
        combo->setCurrentIndex(-1);  // no port chosen yet
        return combo;
    }
    case ControlKind::GroupBox: return new QGroupBox(text, parent);
    case ControlKind::ListBox: {
        auto* list = new QListWidget(parent);
        list->setSortingEnabled(false);
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        // A line wider than the list is scrolled to, as in a list box with a
        // horizontal extent, never cut short.
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        list->setTextElideMode(Qt::ElideNone);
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
      m_app(app),
      m_template(TemplateFor(layout)),
      m_translations(app.m_langId),
      m_hIcon(ApplicationIcon()),
      m_session(*this, [&app](int section, int index, const char* key) {
          return NarrowFromNative(app.GetCatalogText(app.m_langId, key, section, index));
      }) {
    m_session.m_strWorkDir = NarrowFromNative(app.m_strWorkDir);
    m_journal = std::make_shared<const journal::RunJournal>(journal::RunJournal::DefaultPath());
    journal::KeepRunJournal(m_session, m_journal);
    m_progressTimer.setObjectName(QStringLiteral("timer100"));
    m_closeTimer.setObjectName(QStringLiteral("timer200"));
    connect(&m_progressTimer, &QTimer::timeout, this, [this] { OnTimer(upgrade::kProgressTimerId); });
    connect(&m_closeTimer, &QTimer::timeout, this, [this] { OnTimer(upgrade::kCloseTimerId); });
    CreateControls();
    OnInitDialog();
    ShowInterruptedRun();
}

CUpgradeDlg::~CUpgradeDlg() {
    // A worker still running gets nothing more from the window: its waiting calls
    // are dropped, so it can end, and then it is joined.
    m_ui.Shutdown();
    m_progressTimer.stop();
    m_closeTimer.stop();
    if (m_identifyThread.joinable()) m_identifyThread.join();
    m_session.JoinWorker();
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

    m_windowMenu = BuildWindowMenu(this, [this](unsigned id) { OnSysCommand(id); });
    AddWindowMenuKeys(this, [this] { OpenWindowMenu(mapToGlobal(QPoint(0, 0))); });
    // A hint where it does not get in the way: over the product picture.
    m_controls[IDC_PICTURE]->setToolTip(WindowMenuHint());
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

// ---- Start-up -----------------------------------------------------------------

void CUpgradeDlg::OnInitDialog() {
    // The window menu got its entries when it was built; the icon serves as the
    // big and the small icon alike.
    setWindowIcon(m_hIcon);
    m_session.m_strPatchPath = NarrowFromNative(m_app.m_strPatchPath);
    LoadCaptions(m_app.m_langId);

    const app::OsFamilyProbe probe = app::ProbeOsFamily();
    m_session.m_bWin9x = probe.bWin9x;
    // Without a known system the port field stays empty and Upgrade enabled.
    if (!probe.success) return;
    if (m_session.m_bWin9x) {
        m_editPort->hide();
        m_comboPort->show();
    } else {
        m_editPort->setText(QString::fromStdString(DiscoverComPort(flavour::kAnsiBuild)));
    }
    // Enabled again once an image has been chosen.
    m_btnUpgrade->setEnabled(false);
}

void CUpgradeDlg::LoadCaptions(uint32_t langId) {
    for (int i = 0; i < static_cast<int>(m_captions.size()); ++i) {
        m_captions[static_cast<std::size_t>(i)] = m_app.GetCatalogText(langId, catalog::kCaptions[i]);
    }
    ApplyCaptions();
}

void CUpgradeDlg::ApplyCaptions() {
    // Unconditionally: a text the catalog lacks empties its control.
    auto text = [this](int i) { return DisplayFromNative(m_captions[static_cast<std::size_t>(i)]); };
    setWindowTitle(text(0));
    m_group->setTitle(text(1));
    static_cast<QLabel*>(m_controls[IDC_PORT_LABEL])->setText(text(2));
    static_cast<QLabel*>(m_controls[IDC_KIND_LABEL])->setText(text(3));
    static_cast<QLabel*>(m_controls[IDC_FILE_LABEL])->setText(text(4));
    static_cast<QLabel*>(m_controls[IDC_SERIAL_LABEL])->setText(text(5));
    static_cast<QLabel*>(m_controls[IDC_STATUS_LABEL])->setText(text(6));
    m_btnFile->setText(text(7));
    m_btnUpgrade->setText(text(8));
    m_btnExit->setText(text(9));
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
    // Template 103 is centred; template 102 keeps its place, the work area's corner.
    if (m_template.centred) move(area.center() - rect().center());
    else move(area.topLeft());
}

bool CUpgradeDlg::SerialPortOpen() const { return m_session.m_serial.portHandle != nullptr; }

void CUpgradeDlg::CloseSerialPort() { m_session.m_serial.ClosePort(); }

int CUpgradeDlg::RunModal(QDialog& dialog) { return m_runModal ? m_runModal(dialog) : dialog.exec(); }

// ---- Ending -----------------------------------------------------------------------

// Refused, without a message, while an upgrade or an identification runs.
void CUpgradeDlg::OnOK() {
    if (!m_session.m_bBusy.load() && !m_bIdentifying) QDialog::done(QDialog::Accepted);
}

void CUpgradeDlg::OnCancel() {
    if (!m_session.m_bBusy.load() && !m_bIdentifying) QDialog::done(QDialog::Rejected);
}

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

void CUpgradeDlg::contextMenuEvent(QContextMenuEvent* event) { OpenWindowMenu(event->globalPos()); }

void CUpgradeDlg::OpenWindowMenu(const QPoint& globalPos) { m_windowMenu->popup(globalPos); }

void CUpgradeDlg::OnSysCommand(unsigned nID) {
    // Help has no action of its own and gets no default processing either.
    if (nID == IDM_HELP) return;
    switch (nID & 0xFFFF) {
    case IDM_ABOUTBOX: {
        CAboutDlg about(this, m_hIcon);
        RunModal(about);
        return;
    }
    case IDM_RECOVERY: {
        const QString question =
            DisplayFromNative(m_app.GetCatalogText(m_app.m_langId, catalog::Message::RecoveryQuestion));
        QMessageBox box(QMessageBox::Critical, MessageCaption(), question,
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setObjectName(QStringLiteral("recoveryQuestion"));
        FitTitle(box);
        if (RunModal(box) != QMessageBox::Yes) return;
        // Recovery writes the serial number the technician states; without one it
        // stays as it was.  Once on, it stays on until the window ends.
        if (!AskRecoverySerial()) return;
        m_session.m_bRecovery = 1;
        ShowRecoveryState();
        return;
    }
    case SC_CLOSE: OnCancel(); return;
    default: return;
    }
}

// ---- Timers -------------------------------------------------------------------------

void CUpgradeDlg::OnTimer(int id) {
    if (id == upgrade::kProgressTimerId) {
        m_session.OnProgressTick();
    } else if (id == upgrade::kCloseTimerId) {
        m_closeTimer.stop();
        // Past OnOK on purpose: the busy flag is still set after a successful run.
        QDialog::done(QDialog::Accepted);
    }
}

bool CUpgradeDlg::TimerActive(int id) const {
    if (id == upgrade::kProgressTimerId) return m_progressTimer.isActive();
    if (id == upgrade::kCloseTimerId) return m_closeTimer.isActive();
    return false;
}

// ---- Buttons --------------------------------------------------------------------------

void CUpgradeDlg::OnUpgrade() {
    // The last run's worker may still owe the window a call after it enabled Upgrade
    // (it enables Exit next), and the upgrade first joins that worker: were the
    // join made now, each side would wait for the other.
    m_ui.WaitForCallerThreadsToEnd();
    upgrade::OnUpgrade(m_session);
    SyncPortControls();
}

}  // namespace QUILLON_BUILD_NS
}  // namespace dialog
