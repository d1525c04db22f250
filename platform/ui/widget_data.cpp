/*
 * Keeps each widget's WidgetData in one process-wide map keyed by the widget's address. A record
 * is made on first WidgetDataOf and erased when the widget emits destroyed.
 */
#include "platform/ui/widget_data.h"

#include <QObject>
#include <unordered_map>

namespace {

// Kept past the end of the program: widgets destroyed during exit still
// leave it.
std::unordered_map<const QObject*, ui::WidgetData>& Table()
{
    static auto* table = new std::unordered_map<const QObject*, ui::WidgetData>;
    return *table;
}

void Forget(QObject* widget) { Table().erase(widget); }

}  // namespace

namespace ui {

WidgetData* FindWidgetData(QObject* widget)
{
    if (!widget)
        return nullptr;
    auto& table = Table();
    auto it = table.find(widget);
    return it == table.end() ? nullptr : &it->second;
}

const WidgetData* FindWidgetData(const QObject* widget) { return FindWidgetData(const_cast<QObject*>(widget)); }

WidgetData& WidgetDataOf(QObject* widget)
{
    // The destroyed connection is made only when the record is created, so repeated setters add no
    // second connection.
    auto [it, made] = Table().try_emplace(widget);
    if (made)
        QObject::connect(widget, &QObject::destroyed, &Forget);
    return it->second;
}

}  // namespace ui
