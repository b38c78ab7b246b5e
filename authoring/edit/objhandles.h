// The eight handles of a selected object on the slide background: teal
// squares of 5 x 5 pixels around its design body. A press and drag on one
// resizes the object through the editor's handle handlers.
#pragma once
#include <QWidget>
#include <array>

#include "authoring/model/cbobjview.h"

class TDbObject;
class TObjectEdit;

class THandlePanel final : public QWidget {
    Q_OBJECT
public:
    THandlePanel(TObjectEdit& edit, TDbObject& object, int index, QWidget* parent);
    const int Index;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    TObjectEdit& edit_;
    TDbObject& object_;
};

class TWidgetHandles final : public TObjectHandles {
public:
    TWidgetHandles(TObjectEdit& edit, TDbObject& object, QWidget* back);
    ~TWidgetHandles() override;
    void Attach(const BodyRect& body) override;
    void SetVisible(bool visible) override;
    bool IsVisible() const override;

    std::array<THandlePanel*, 8> Panels{};
};

class TWidgetHandlesFactory final : public TObjectHandlesFactory {
public:
    TWidgetHandlesFactory(TObjectEdit& edit, QWidget* back) : edit_(edit), back_(back) {}
    std::unique_ptr<TObjectHandles> Create(TDbObject& object) override;

private:
    TObjectEdit& edit_;
    QWidget* back_;
};
