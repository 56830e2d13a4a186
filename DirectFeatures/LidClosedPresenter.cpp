#include "DirectFeatures/LidClosedPresenter.h"

#include "DirectFeatures/LidClosedMode.h"

namespace stayvant {

LidClosedPresenter::LidClosedPresenter(LidClosedMode &mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
{
    connect(&mode, &LidClosedMode::statusChanged, this, &LidClosedPresenter::changed);
    connect(&mode, &LidClosedMode::isEnabledChanged, this, &LidClosedPresenter::changed);
}

bool LidClosedPresenter::enabled() const
{
    return m_mode.isEnabled();
}

QString LidClosedPresenter::statusText() const
{
    return QString::fromStdString(LidClosedMode::statusText(m_mode.status()));
}

bool LidClosedPresenter::showsApproval() const
{
    return m_mode.status().kind == LidClosedStatus::Kind::needsApproval;
}

void LidClosedPresenter::setEnabled(bool enabled)
{
    m_mode.setEnabled(enabled);
}

void LidClosedPresenter::approve()
{
    m_mode.approve();
}

} // namespace stayvant
