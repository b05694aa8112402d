// Exchange zones: bodies of their own kind, with nothing added.
#include "KelBasicExchangeZone3D.h"

KEL_DEFINE_CLASS(KelBasicExchangeZone3D, KelBasicBody3D, "98d66a55-b747-401c-a513-514fe8a56e7e");

KelBasicExchangeZone3D::KelBasicExchangeZone3D() = default;

KelBasicExchangeZone3D::KelBasicExchangeZone3D(const KelBasicExchangeZone3D& other, CopyMode mode)
    : KelBasicBody3D(other, mode) {}

KelBasicExchangeZone3D::~KelBasicExchangeZone3D() = default;

KelMessage KelBasicExchangeZone3D::getEntityTypeName() const {
  return KelMessage(L"ExchangeZone");
}
