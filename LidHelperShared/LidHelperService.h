#pragma once

#include <QObject>
#include <QString>

// The object behind the generated adaptor: the helper implements these three calls.
class LidHelperService : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public Q_SLOTS:
    virtual bool Acquire(qlonglong leaseSeconds, QString &refusal) = 0;
    virtual void Release() = 0;
    virtual qlonglong Status(bool &leaseActive) = 0;
};
