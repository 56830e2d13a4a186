#pragma once

#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace stayvant {

class AppModel;
class FolderAccess;

// A view an edition contributes: a QML component, and the properties its instance starts with.
// A view without a component is the empty view.
struct EditionView
{
    QUrl component;
    QVariantMap properties;

    bool isEmpty() const { return component.isEmpty(); }
};

// A panel an edition adds to the menu: a button that replaces the menu's sections by the panel's
// view until the view calls the close action it was built with.
class MenuPanel
{
public:
    using CloseAction = std::function<void()>;
    using Content = std::function<EditionView(CloseAction close)>;

    MenuPanel(std::string buttonTitle, std::string symbol, Content content)
        : m_buttonTitle(std::move(buttonTitle))
        , m_symbol(std::move(symbol))
        , m_content(std::move(content))
    {
    }

    const std::string &buttonTitle() const { return m_buttonTitle; }
    const std::string &symbol() const { return m_symbol; }
    const Content &content() const { return m_content; }

private:
    std::string m_buttonTitle;
    std::string m_symbol;
    Content m_content;
};

// Everything an edition adds to the shared application goes through here; the engine never names an
// edition's types. Held by reference (shared by the delegate and the model). Every operation but
// makeFolderAccess has a default that adds nothing. Main thread only.
class EditionFeatures
{
public:
    virtual ~EditionFeatures();

    // Called once, while the model is built.
    virtual std::unique_ptr<FolderAccess> makeFolderAccess() = 0;
    // Called once at launch, before the engine exists: true when this process is about to quit and
    // reopen from another place.
    virtual bool relaunchesElsewhere();
    // Called once, right after the model started. The edition must not extend the model's life.
    virtual void start(AppModel &model);
    // Called at most once, before the model shuts down.
    virtual void stop();
    // Extra items of the menu's footer.
    virtual EditionView menuItems();
    // Extra sections of the General settings.
    virtual EditionView settingsSections();
    virtual std::optional<EditionView> donationView();
    virtual std::optional<EditionView> shellFunctionSetup(AppModel &model);
    virtual std::optional<MenuPanel> menuPanel(AppModel &model);
};

} // namespace stayvant
