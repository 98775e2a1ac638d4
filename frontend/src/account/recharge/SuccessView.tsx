import { CircleCheck } from "lucide-react";

import { useLanguage } from "../../i18n/LanguageContext";

export function SuccessView({ points, balance, onDone }: { points: number; balance: number; onDone: () => void }) {
  const { t } = useLanguage();
  return (
    <div className="recharge-success">
      <CircleCheck size={40} className="recharge-success-mark" aria-hidden />
      <p className="recharge-success-points">{t("{0} 积分已到账", points)}</p>
      <p className="muted">{t("当前可用余额 {0} 积分", balance)}</p>
      <button type="button" className="primary-button" onClick={onDone}>
        {t("完成")}
      </button>
      <p className="recharge-note muted">{t("本次充值已保存至充值记录。")}</p>
    </div>
  );
}
