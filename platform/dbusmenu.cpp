/*
 * Answers D-Bus calls from a live QMenu. Reading a layout walks the menu, numbers each action at
 * first sight and records it in two hashes, one for each direction; calls about properties, clicks
 * or submenus find the action by that number, so an entry can be addressed only after a layout has
 * listed it. Event filters on the menu and on the submenus met during the walk gather changes into
 * one deferred signal with a new revision. The streaming operators define the wire form: each pair
 * must write and read its fields in the same order.
 */
#include "platform/dbusmenu.h"

#include <QAction>
#include <QActionEvent>
#include <QActionGroup>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QMenu>
#include <QTimer>

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    // The children are variants that each hold an entry of the same type.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    // A variant's content is marshalled through the registration of its type, so registerTypes
    // must have run before. It leads back into this operator for the child and ends at entries
    // without children, which write an empty array.
    for (const DBusMenuLayoutItem& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.beginArray();
    // The target may be a reused item; without this its old children would stay in front of the
    // new ones.
    item.children.clear();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // The variant holds the child still in marshalled form; qdbus_cast unpacks it with this
        // same operator, one level deeper.
        item.children.append(qdbus_cast<DBusMenuLayoutItem>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemProperties& item) {
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemRemovedProperties& item) {
    argument.beginStructure();
    argument << item.id << item.names;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemRemovedProperties& item) {
    argument.beginStructure();
    argument >> item.id >> item.names;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event) {
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event) {
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

namespace {
// Qt marks a mnemonic with '&', D-Bus menus with '_'.
QString dbusMenuLabel(const QString& text) {
    // Example: "Save && _Exit &Now" becomes "Save & __Exit _Now": a doubled '&' is a literal one,
    // a literal '_' is doubled, and a single '&' turns into the mark before its letter. A '&' at
    // the very end marks nothing and is kept. "&_" gives three underscores, the mark and a doubled
    // literal.
    QString label;
    label.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'_') {
            label += QStringLiteral("__");
        } else if (c == u'&' && i + 1 < text.size()) {
            ++i;
            if (text.at(i) == u'&') {
                label += u'&';
            } else {
                label += u'_';
                label += text.at(i) == u'_' ? QStringLiteral("__") : QString(text.at(i));
            }
        } else {
            label += c;
        }
    }
    return label;
}
} // namespace

void DBusMenuAdaptor::registerTypes() {
    qDBusRegisterMetaType<DBusMenuLayoutItem>();
    qDBusRegisterMetaType<DBusMenuItemProperties>();
    qDBusRegisterMetaType<DBusMenuItemPropertiesList>();
    qDBusRegisterMetaType<DBusMenuItemRemovedProperties>();
    qDBusRegisterMetaType<DBusMenuItemRemovedPropertiesList>();
    qDBusRegisterMetaType<DBusMenuEvent>();
    qDBusRegisterMetaType<DBusMenuEventList>();
    qDBusRegisterMetaType<QList<int>>();
    // The signatures name the lists by their aliases.
    qRegisterMetaType<DBusMenuItemPropertiesList>("DBusMenuItemPropertiesList");
    qRegisterMetaType<DBusMenuItemRemovedPropertiesList>("DBusMenuItemRemovedPropertiesList");
    qRegisterMetaType<DBusMenuEventList>("DBusMenuEventList");
}

DBusMenuAdaptor::DBusMenuAdaptor(QObject* parent, QMenu* menu) : QDBusAbstractAdaptor(parent) {
    registerTypes();
    setAutoRelaySignals(false);
    setMenu(menu);
}

void DBusMenuAdaptor::setMenu(QMenu* menu) {
    // A null menu at construction equals the initial m_menu, so nothing is watched or announced
    // then.
    if (menu == m_menu)
        return;
    // Ids of the former menu's actions stay in the hashes and m_nextId goes on counting, so the
    // new menu's entries do not take over numbers the host may still hold.
    m_menu = menu;
    watchMenu(menu);
    scheduleLayoutUpdate();
}

QString DBusMenuAdaptor::textDirection() const {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? QStringLiteral("rtl")
                                                                 : QStringLiteral("ltr");
}

// Installing the same filter again does not double it, so a submenu reached through two actions
// still reports each change once.
void DBusMenuAdaptor::watchMenu(QMenu* menu) {
    // Added, changed and removed actions come to the menu as events.
    if (menu)
        menu->installEventFilter(this);
}

bool DBusMenuAdaptor::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::ActionAdded:
    case QEvent::ActionChanged:
    case QEvent::ActionRemoved:
        scheduleLayoutUpdate();
        break;
    default:
        break;
    }
    // The filter only listens; the menu must still get the event to update itself.
    return false;
}

// Many changes at once (a menu being built) make one LayoutUpdated.
void DBusMenuAdaptor::scheduleLayoutUpdate() {
    if (m_layoutUpdateScheduled)
        return;
    m_layoutUpdateScheduled = true;
    // The timer fires when control is back in the event loop: ten actions added in a row raise the
    // revision from 1 to 2 with one signal. The flag is cleared before the signal, so a change
    // made by a receiver schedules another update. Parent 0 tells the host that the whole tree may
    // differ.
    QTimer::singleShot(0, this, [this] {
        m_layoutUpdateScheduled = false;
        ++m_revision;
        emit LayoutUpdated(m_revision, 0);
    });
}

int DBusMenuAdaptor::idOf(QAction* action) {
    // m_ids is keyed by address, and a new action can be allocated where a deleted one lay. The
    // QPointer in m_actions is null by then, so the comparison fails and the new action gets a
    // fresh id instead of inheriting the old one.
    const auto found = m_ids.constFind(action);
    if (found != m_ids.constEnd() && m_actions.value(*found) == action)
        return *found;
    const int id = m_nextId++;
    m_ids.insert(action, id);
    m_actions.insert(id, action);
    if (QMenu* submenu = action->menu())
        watchMenu(submenu);
    return id;
}

QMenu* DBusMenuAdaptor::menuOf(int id) const {
    if (id == 0)
        return m_menu;
    // An unknown id, a deleted action and an entry without a submenu all end as null here.
    const QAction* action = m_actions.value(id);
    return action ? action->menu() : nullptr;
}

// Builds the full set first and then picks the names asked for; an empty list of names means all
// of them. Names that do not apply to the entry are left out, and an unknown or deleted id gives
// an empty map.
QVariantMap DBusMenuAdaptor::propertiesOf(int id, const QStringList& names) const {
    QVariantMap all;
    if (id == 0) {
        all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (const QAction* action = m_actions.value(id)) {
        if (action->isSeparator()) {
            all.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            all.insert(QStringLiteral("label"), dbusMenuLabel(action->text()));
            all.insert(QStringLiteral("enabled"), action->isEnabled());
            if (action->isCheckable()) {
                const bool exclusive = action->actionGroup() && action->actionGroup()->isExclusive();
                all.insert(QStringLiteral("toggle-type"),
                           exclusive ? QStringLiteral("radio") : QStringLiteral("checkmark"));
                all.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
            }
            if (action->menu())
                all.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        }
        all.insert(QStringLiteral("visible"), action->isVisible());
    }
    if (names.isEmpty())
        return all;
    QVariantMap asked;
    for (const QString& name : names) {
        if (all.contains(name))
            asked.insert(name, all.value(name));
    }
    return asked;
}

// Depth 0 gives the entry alone, 1 adds its direct children, and a negative value the whole tree,
// as it is passed down as -1 and so never reaches 0. Calling idOf on the way is what makes the
// children known to later calls.
DBusMenuLayoutItem DBusMenuAdaptor::layoutOf(int id, int depth, const QStringList& names) {
    DBusMenuLayoutItem item;
    item.id = id;
    item.properties = propertiesOf(id, names);
    QMenu* menu = menuOf(id);
    if (!menu || depth == 0)
        return item;
    const QList<QAction*> actions = menu->actions();
    for (QAction* action : actions)
        item.children.append(layoutOf(idOf(action), depth < 0 ? -1 : depth - 1, names));
    return item;
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                                DBusMenuLayoutItem& layout) {
    layout = layoutOf(parentId, recursionDepth, propertyNames);
    // The layout is read live, while the revision rises only when the deferred update runs. A host
    // that reads in between gets the new entries under the old number, and the LayoutUpdated that
    // follows makes it read again.
    return m_revision;
}

DBusMenuItemPropertiesList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids,
                                                               const QStringList& propertyNames) {
    DBusMenuItemPropertiesList list;
    // Unknown and deleted ids are skipped, so the answer can be shorter than the list asked for.
    for (int id : ids) {
        if (id == 0 || m_actions.value(id))
            list.append(DBusMenuItemProperties{id, propertiesOf(id, propertyNames)});
    }
    return list;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name) {
    return QDBusVariant(propertiesOf(id, {name}).value(name));
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint) {
    if (eventId != QLatin1String("clicked"))
        return;
    // The QPointer is captured by the deferred call below, as the action may be deleted before
    // that runs.
    QPointer<QAction> action = m_actions.value(id);
    if (!action || !action->isEnabled() || action->menu())
        return;
    // The host's call is answered first: what the action opens (a modal box)
    // must not keep the host waiting.
    QTimer::singleShot(0, action, [action] {
        if (action)
            action->trigger();
    });
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList& events) {
    QList<int> idErrors;
    // Id 0 is the menu itself and no error, though m_actions does not hold it; Event then finds no
    // action and does nothing. With only action 3 known, events for 0, 3 and 99 return just 99.
    for (const DBusMenuEvent& event : events) {
        if (event.id != 0 && !m_actions.value(event.id))
            idErrors.append(event.id);
        else
            Event(event.id, event.eventId, event.data, event.timestamp);
    }
    return idErrors;
}

// Slots connected to aboutToShow may refill the menu here; the event filter sees what they change
// and announces it.
bool DBusMenuAdaptor::AboutToShow(int id) {
    if (QMenu* menu = menuOf(id))
        emit menu->aboutToShow();
    return false; // the layout is always up to date: changes are told with LayoutUpdated
}

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors) {
    for (int id : ids) {
        if (id != 0 && !m_actions.value(id))
            idErrors.append(id);
        else
            AboutToShow(id);
    }
    // No id is named as needing a new read, for the same reason that AboutToShow returns false.
    return {};
}
