#pragma once

#include "Core/App/AppModel.h"
#include "Core/Integrations/IntegrationsModel.h"
#include "Core/Texts/LanguageObserver.h"

#include <QObject>
#include <QtQml/qqml.h>

// The models are made in C++ and handed to views as required properties; QML only names their
// types, so that properties and bindings are typed.

namespace stayvant {

struct AppModelForeign
{
    Q_GADGET
    QML_FOREIGN(stayvant::AppModel)
    QML_NAMED_ELEMENT(AppModel)
    QML_UNCREATABLE("The application model is made by the application.")
};

struct IntegrationsModelForeign
{
    Q_GADGET
    QML_FOREIGN(stayvant::IntegrationsModel)
    QML_NAMED_ELEMENT(IntegrationsModel)
    QML_UNCREATABLE("The integrations model is made by the application model.")
};

struct LanguageObserverForeign
{
    Q_GADGET
    QML_FOREIGN(stayvant::LanguageObserver)
    QML_NAMED_ELEMENT(LanguageObserver)
    QML_UNCREATABLE("There is one shared language observer.")
};

// The C++ side of the localized root: revision, locale and writing direction.
struct LanguageStateForeign
{
    Q_GADGET
    QML_FOREIGN(stayvant::LocalizedRoot)
    QML_NAMED_ELEMENT(LanguageState)
    QML_UNCREATABLE("Views are given the language state.")
};

} // namespace stayvant
