// A device context over a painter.
#pragma once

#include "platform/win/types.h"

class QPainter;

class CDC {
public:
    explicit CDC(QPainter* painter = nullptr) : m_painter(painter) {}
    QPainter* GetPainter() const { return m_painter; }

private:
    QPainter* m_painter;
};
