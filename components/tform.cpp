#include "components/tform.h"

#include <QCloseEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "components/filedrop.h"
#include "components/tapplication.h"
#include "components/trichedit.h"

int scaledFontHeight(int height, int screenPpi, int designPpi)
{
    if (designPpi <= 0)
        return height;
    return int(std::lround(double(height) * screenPpi / designPpi));
}

double formScaleFactor(int screenPpi, int designPpi, int measuredTextHeight, int designTextHeight)
{
    if (screenPpi == designPpi || measuredTextHeight <= 0 || designTextHeight <= 0
        || measuredTextHeight == designTextHeight)
        return 1.0;
    return double(measuredTextHeight) / designTextHeight;
}

TForm::TForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    m_scrollArea->setWidgetResizable(true);
    m_client = new QWidget;
    m_client->setAutoFillBackground(true);
    m_scrollArea->setWidget(m_client);
    layout->addWidget(m_scrollArea);
    // The controls that take no drops of their own hand them up to here.
    setAcceptDrops(true);
}

TForm::~TForm() = default;

void TForm::loadDescription(const TFormDescription& d)
{
    setObjectName(QString::fromUtf8(d.name));
    setWindowTitle(QString::fromUtf8(d.caption));
    if (Application && !Application->Icon.isNull())
        setWindowIcon(Application->Icon);

    const QScreen* screen = this->screen();
    const int ppi = screen ? int(std::lround(screen->logicalDotsPerInch())) : d.pixelsPerInch;
    TFontDescription font = d.font;
    font.height = scaledFontHeight(d.font.height, ppi, d.pixelsPerInch);
    const int measured = QFontMetrics(makeFont(font, 1.0)).height();
    m_scale = formScaleFactor(ppi, d.pixelsPerInch, measured, d.textHeight);
    setFont(makeFont(font, 1.0));

    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, palette.color(colorRole(d.color)));
    const QColor text = palette.color(colorRole(d.font.color));
    palette.setColor(QPalette::WindowText, text);
    setPalette(palette);

    // The form's font already follows the density; positions, sizes and the
    // controls' own fonts follow the text height measured in it.
    const double controlScale = m_scale;
    QRect extent;
    std::vector<std::pair<int, QWidget*>> tabOrder;
    for (const TControlDescription& row : d.controls) {
        TComponent* c = component(row.name);
        if (!c)
            throw std::logic_error(std::string("form description names no component: ") + row.name);
        c->loadDescription(row, controlScale);
        if (auto* w = dynamic_cast<QWidget*>(c)) {
            extent |= w->geometry();
            w->installEventFilter(this);
            if (row.tabOrder >= 0)
                tabOrder.emplace_back(row.tabOrder, w);
        }
    }
    for (const TAccessibleDescription& a : d.accessible) {
        auto* w = dynamic_cast<QWidget*>(component(a.control));
        if (!w)
            throw std::logic_error(std::string("accessible text for no control: ") + a.control);
        w->setAccessibleName(QString::fromUtf8(a.name));
        w->setAccessibleDescription(QString::fromUtf8(a.description));
    }
    std::stable_sort(tabOrder.begin(), tabOrder.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    if (!tabOrder.empty())
        tabOrder.front().second->setFocus(Qt::OtherFocusReason);

    m_client->setMinimumSize(extent.right() + 1, extent.bottom() + 1);

    auto scaled = [controlScale](int v) { return int(std::lround(v * controlScale)); };
    m_outerSize = QSize(scaled(d.width), scaled(d.height));
    move(scaled(d.left), scaled(d.top));
    resize(m_outerSize);
}

TComponent* TForm::component(std::string_view name) const
{
    const QString wanted = QString::fromUtf8(name.data(), qsizetype(name.size()));
    const QList<QObject*> all = findChildren<QObject*>(wanted);
    for (QObject* o : all)
        if (auto* c = dynamic_cast<TComponent*>(o))
            return c;
    return nullptr;
}

void TForm::bindEvent(std::string_view name, std::string_view event, TNotifyEvent handler)
{
    TComponent* c = component(name);
    if (!c || !c->bindEvent(event, std::move(handler)))
        throw std::logic_error(std::string("no event ").append(event).append(" on ").append(name));
}

void TForm::Show()
{
    show();
}

void TForm::OpenFile(const QString& path)
{
    if (auto* view = m_client->findChild<TRichEdit*>())
        view->OpenFile(path);
}

void TForm::dragEnterEvent(QDragEnterEvent* event)
{
    acceptFileDrag(event);
}

void TForm::dragMoveEvent(QDragMoveEvent* event)
{
    acceptFileDrag(event);
}

void TForm::dropEvent(QDropEvent* event)
{
    if (acceptFileDrag(event))
        OpenFile(draggedLocalFile(event->mimeData()));
}

// A control that takes dropped text (the quick-search box) would take a
// file's name as text; a file goes to the window instead. The view's drops
// arrive at its viewport, where the view itself opens files.
bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return acceptFileDrag(static_cast<QDropEvent*>(event));
    case QEvent::Drop:
        if (!acceptFileDrag(static_cast<QDropEvent*>(event)))
            return false;
        OpenFile(draggedLocalFile(static_cast<QDropEvent*>(event)->mimeData()));
        return true;
    default:
        return QWidget::eventFilter(watched, event);
    }
}

// The layout gives the outer size; the window system tells the frame only
// once the window is mapped, and without a window manager there is none.
void TForm::fitOuterSizeToFrame()
{
    if (m_frameFitted || !windowHandle() || !isVisible())
        return;
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        return;
    m_frameFitted = true;
    resize(m_outerSize.width() - frame.left() - frame.right(),
           m_outerSize.height() - frame.top() - frame.bottom());
}

bool TForm::event(QEvent* event)
{
    const bool result = QWidget::event(event);
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowActivate:
        fitOuterSizeToFrame();
        break;
    default:
        break;
    }
    return result;
}

void TForm::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && Application && Application->MainForm() == this)
        Application->Terminate();
}
