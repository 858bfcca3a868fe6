#include "base/StatusModel.h"

#include <algorithm>

namespace tolvane {

namespace {
constexpr int ScreenUpdateMs = 40;
}

StatusModel::StatusModel(QObject* parent) : QObject(parent)
{
    throttle_.setSingleShot(true);
    throttle_.setInterval(ScreenUpdateMs);
    connect(&throttle_, &QTimer::timeout, this, &StatusModel::changed);
}

void StatusModel::touch()
{
    if (!throttle_.isActive())
        throttle_.start();
}

void StatusModel::repaint()
{
    throttle_.stop();
    emit changed();
}

const QString& StatusModel::currentStatus() const
{
    return currentTab_ != ArticlesTab ? groupStatus_ : articleStatus_;
}

void StatusModel::showOnStatusLine(const QString& text)
{
    statusLine_ = text;
    touch();
}

void StatusModel::setCurrentStatus(const QString& text)
{
    if (currentTab_ != ArticlesTab)
        setGroupStatus(text);
    else
        setArticleStatus(text);
}

void StatusModel::setGroupStatus(const QString& text)
{
    groupStatus_ = text;
    showOnStatusLine(text);
}

void StatusModel::setArticleStatus(const QString& text)
{
    articleStatus_ = text;
    showOnStatusLine(text);
}

void StatusModel::setBothStatus(const QString& text)
{
    groupStatus_ = text;
    articleStatus_ = text;
    showOnStatusLine(text);
}

void StatusModel::restoreStatusLine(const QString& text)
{
    showOnStatusLine(text);
}

void StatusModel::setInfoBox(const QString& text)
{
    infoBox_ = text;
    touch();
}

void StatusModel::setConnectionIndicator(bool connected, const QString& encryption)
{
    encryption_ = connected ? encryption : QString();
    lamp_ = !connected ? LampDisconnected : encryption_.isEmpty() ? LampConnected : LampEncrypted;
    statusLabel_ = connected ? QStringLiteral("Connected") : QStringLiteral("Disconnected");
    repaint();
}

void StatusModel::setGauge(int minimum, int maximum, int value)
{
    gaugeMinimum_ = minimum;
    gaugeMaximum_ = std::max(minimum, maximum);
    gaugeValue_ = std::clamp(value, gaugeMinimum_, gaugeMaximum_);
    touch();
}

void StatusModel::setGaugeValue(int value)
{
    gaugeValue_ = std::clamp(value, gaugeMinimum_, gaugeMaximum_);
    touch();
}

void StatusModel::setGaugeMaximum(int maximum)
{
    setGauge(gaugeMinimum_, maximum, gaugeValue_);
}

void StatusModel::setAnimationMode(int mode)
{
    animationMode_ = mode;
    emit animationModeChanged(mode);
}

void StatusModel::setOnlineEnabled(bool enabled)
{
    onlineEnabled_ = enabled;
    emit onlineEnabledChanged(enabled);
}

void StatusModel::setStopEnabled(bool enabled)
{
    stopEnabled_ = enabled;
    emit stopEnabledChanged(enabled);
}

void StatusModel::setCurrentTab(int tab)
{
    currentTab_ = tab;
    touch();
}

void StatusModel::setArticleData(const QString& text)
{
    articleData_ = text;
    touch();
}

void StatusModel::setFilterInfo(const QString& text)
{
    filterInfo_ = text;
    touch();
}

}  // namespace tolvane
