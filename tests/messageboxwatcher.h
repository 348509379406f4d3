#pragma once
// Reads and dismisses every modal message box that opens while it lives, so a
// box that should not appear is seen instead of blocking the test; each is
// closed with its OK button, as a user would.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStringList>
#include <QTimer>

class MessageBoxWatcher {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
        QPoint centre;
        QPoint screenCentre;
        QSize size;
    };

    MessageBoxWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            QStringList buttons;
            for (QAbstractButton* b : box->buttons())
                buttons << b->text().remove(u'&');
            boxes.append({box->windowTitle(), box->text(), box->icon(), buttons, box->frameGeometry().center(),
                          box->screen()->availableGeometry().center(), box->size()});
            if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        });
        m_timer.start(5);
    }

    QStringList texts() const
    {
        QStringList out;
        for (const Box& box : boxes)
            out << box.text;
        return out;
    }

    QList<Box> boxes;

private:
    QTimer m_timer;
};
