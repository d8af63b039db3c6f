// CDealHGT: the three reference files (basic information, minimum price spread, exchange
// rates), their preparation, day checks and transmission on the host's time calls.
#ifndef VANTOR_REFERENCE_DEAL_HGT_H_
#define VANTOR_REFERENCE_DEAL_HGT_H_

class CDealHGT {
 public:
  CDealHGT() = default;
  CDealHGT(const CDealHGT&) = delete;
  CDealHGT& operator=(const CDealHGT&) = delete;

  // Releases every SDK and analyzer object of the three files; safe to call again.
  void Release();
};

#endif  // VANTOR_REFERENCE_DEAL_HGT_H_
