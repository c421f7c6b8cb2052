/*
 * Builds, once, the table that pairs each section of the settings file with its keys, in the order
 * the window writes them. The keys are the schema header's constants, so the table holds only
 * their addresses.
 */
#include "settings/settings_schema.h"

namespace settings {

const std::vector<SectionKeys>& AllSections() {
  // A function-local static is built on the first call and lives to the program's end, so the
  // returned reference and every Key pointer in it stay valid. [связь] and [Uart2] share kLine's
  // keys; only [связь] adds the poll period.
  static const std::vector<SectionKeys> sections = {
      {kLinkSection,
       {&kLine.port, &kLine.address, &kLine.speed, &kLine.parity, &kLine.stopBits, &kPollPeriod}},
      {kMonitorSection,
       {&kLine.port, &kLine.address, &kLine.speed, &kLine.parity, &kLine.stopBits}},
      {kTimeoutsSection,
       {&kTimeouts[0], &kTimeouts[1], &kTimeouts[2], &kTimeouts[3], &kTimeouts[4]}},
      {kGatewaysSection,
       {&kGateway.count, &kGateway.name, &kGateway.host, &kGateway.port, &kGateway.kind}},
      {kCheckSection,
       {&kCheck.engineer, &kCheck.points, &kCheck.limit, &kCheck.settleMs, &kCheck.reads,
        &kCheck.levelTolerance, &kCheck.rule, &kCheck.intervalMonths, &kCheck.approver,
        &kCheck.source, &kCheck.meter}},
      {kReferencesSection,
       {&kReference.count, &kReference.type, &kReference.serial, &kReference.certificate,
        &kReference.validUntil, &kReference.uncertainty[0], &kReference.resolution[0],
        &kReference.uncertainty[1], &kReference.resolution[1], &kReference.uncertainty[2],
        &kReference.resolution[2]}},
  };
  return sections;
}

}  // namespace settings
